// What the simulated device answers to each frame, and the faults a test can give it. The
// healthy answers are the shapes the tool reads: "W060$R005$D010$M1" LF CR to "C?" (waiting,
// reset, delayed-start seconds, start mode) and "M" plus the state digit, LF CR, to "M?";
// every other frame gets a short acknowledgement that the tool drains unread.
#pragma once

#include <optional>
#include <string>

#include "sim/watchdog_model.h"

namespace rizsim {

enum class Fault {
    None,
    Silent,          // takes every frame, answers none
    NoDigits,        // answers the queries with letters and line ends only ("WRDM", "MX")
    ShortReply,      // config reply under 15 bytes ("60$5$10$1" LF CR), cycle reply just the digit
    Flood,           // sends bytes for as long as the tool takes them
    Slow,            // sends one byte every 10 ms
    HoldWrites,      // stops taking bytes from the tool, whose writes then find the line full
    IgnoreSettings,  // takes the setting frames and acknowledges them, but keeps its values
    Lazy,            // takes what the tool sent off the line only twice a second, as a device
                     // whose USB side stalls: bytes the tool wrote wait in the line meanwhile
};

// Exact bytes that replace the healthy answer to a query; unset means built from the state.
struct ReplyOverrides {
    std::optional<std::string> config;
    std::optional<std::string> cycle;
};

std::string ReplyTo(FrameKind kind, const WatchdogModel& model, Fault fault,
                    const ReplyOverrides& overrides);

}  // namespace rizsim
