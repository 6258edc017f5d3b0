// The lines that --version prints under the program's name and version, for every program of
// the package.
#pragma once

inline constexpr const char* kLicenceLines =
    "Copyright 2026 The rizconfig developers\n"
    "Licence: MIT. You may use, copy, change and share it; it comes with NO WARRANTY.\n";
