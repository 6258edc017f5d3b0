// The window's run on Windows: the common controls, the window, its message loop; the exit
// status of the run. With "/ALIVE" as `firstArgument` and a port that opens, the heartbeat
// goes out and no window is shown. `typedArgument` is the first word as the user gave it
// (a pinned heartbeat start's "/ALIVE" is not handed to the window).
#pragma once

#include <string>

// Where no user could see the window (a service's window station, no display under wine), the
// run ends as where Linux has no display: `WithoutWindow` says why and gives the status.
int RunConfigWindow(const std::string& firstArgument, const std::string& typedArgument);
int WithoutWindow(const std::string& firstArgument);
