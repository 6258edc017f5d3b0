// The device's pace, the same for the window and the command line.
#pragma once

#include <chrono>

// After a port opens, the device is given this long before the first query: it may need it.
inline constexpr std::chrono::milliseconds kSettleAfterOpen{2000};
// The cycle state is asked for this often while the port is held.
inline constexpr std::chrono::milliseconds kCyclePeriod{100};
