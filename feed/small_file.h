// A small file read whole, such as the files of /proc that the checks read at every run: with
// the C library's plain reads, since a C++ stream's buffer and locale cost more than the read.
//
//   ReadSmallFile   the file's text; nothing when it cannot be opened or read
#pragma once

#include <optional>
#include <string>

std::optional<std::string> ReadSmallFile(const char* path);
