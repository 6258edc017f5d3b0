// The rule that keeps a delayed start from a boot loop, for `set` and the feeder's wanted
// settings alike. In the delayed start mode the device starts counting by itself after its
// delay and resets the machine after its waiting time; a machine that takes longer than that to
// boot to its first heartbeat is reset before it can be fed, at every boot. So the delay plus
// the waiting time must be above the longest time to the first heartbeat of the last 10
// recorded boots, with 30 s to spare. Only boots whose first heartbeat came from a source
// started with the boot (the feed unit, the heartbeat timer) are weighed.
#pragma once

#include <optional>
#include <string>

#include "record/state.h"

inline constexpr std::size_t kBootsWeighed = 10;
inline constexpr double kBootSpareSeconds = 30;

struct BootLoopCheck {
    enum class Verdict {
        NotDelayed,  // the autostart mode: the device waits for the first heartbeat
        NoRecord,    // no boot recorded its first heartbeat yet: nothing to check against
        Safe,
        Loops,  // too short: refused unless forced
    } verdict = Verdict::NotDelayed;
    double longestBoot = 0;  // seconds to the first heartbeat, the longest weighed
    int boots = 0;           // how many boots were weighed
    // The line that says it: the refusal's reason, or the note for no record; empty otherwise.
    std::string line;
};

BootLoopCheck CheckBootLoop(const State& state, int startMode, int delay, int waiting);
