// How long a run waits for the rizconfig that holds the port, the same for every request.
#pragma once

#include <chrono>

// A holder takes a request at its next turn of the event loop, even inside its own exchanges:
// one that has not taken it by then is frozen or stuck.
inline constexpr std::chrono::milliseconds kHolderTakenLimit{2000};
// A heartbeat taken is written after the holder's running exchange (a configuration wait on a
// silent device is the longest: 1.1 s), and counts once the device has taken it.
inline constexpr std::chrono::milliseconds kHolderHeartbeatLimit{2500};
// Any other exchange taken may wait for the device's 2 s after the holder's own opening, then
// for the running exchange, then runs its own (up to 1.1 s).
inline constexpr std::chrono::milliseconds kHolderExchangeLimit{6000};
