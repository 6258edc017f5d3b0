// The heartbeat start: a scheduler runs the program with "/ALIVE" to feed the watchdog once.
#pragma once

#include <chrono>
#include <string_view>

// The first argument selects the heartbeat start when it is "/ALIVE" in any ASCII letter case.
bool IsAliveArgument(std::string_view argument);

// How long a heartbeat written may wait in the driver's output queue before it counts as not
// taken (after the heartbeat start's own 100 ms).
inline constexpr std::chrono::milliseconds kHeartbeatTakenLimit{1000};

// Writes the heartbeat frame with no drain before it (the device's answer is never read), then
// gives the device 100 ms to take it, and up to a second more while the driver still holds
// bytes of it. The caller releases the port. False when the line did not take all three bytes,
// or the device did not take them from the driver: that heartbeat did not go out.
bool SendStartupHeartbeat();
