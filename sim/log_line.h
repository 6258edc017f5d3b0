// rizsim's log lines: a wall-clock time stamp with milliseconds and the received bytes made
// readable, so that a frame's exact bytes (LF before CR, stray bytes) show on one line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace rizsim {

// "13:02:11.482", local time.
std::string TimeStamp(std::chrono::system_clock::time_point at);
// Printable ASCII as is; LF, CR and tab as \n, \r, \t; backslash doubled; others as \xNN.
std::string EscapeBytes(std::string_view bytes);
// Name of a cycle state as the tool's window shows it, e.g. "Waiting for start".
std::string StateName(int state);

}  // namespace rizsim
