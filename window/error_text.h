// The texts of the standard error box, the same for every window: its title and its message.
#pragma once

#include <string>
#include <string_view>

// The executable's file name without its directory, cut at the first dot, every letter after
// the first in lower case.
std::string ApplicationTitleOf(std::string_view executablePath);

// The message with a full stop added when it is not empty and its last character sorts above
// the full stop.
std::string WithFullStopAdded(std::string_view message);

// The activity line shows the part of its text before the first LF or CR.
std::string_view FirstLineOfText(std::string_view text);
