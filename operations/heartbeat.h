// The heartbeat start: a scheduler runs the program with "/ALIVE" to feed the watchdog once.
#pragma once

#include <string_view>

// The first argument selects the heartbeat start when it is "/ALIVE" in any ASCII letter case.
bool IsAliveArgument(std::string_view argument);

// Writes the heartbeat frame with no drain before it (the device's answer is never read), then
// gives the device 100 ms to take it. The caller releases the port. False when the line did not
// take all three bytes (it gives up after a second): that heartbeat did not go out.
bool SendStartupHeartbeat();
