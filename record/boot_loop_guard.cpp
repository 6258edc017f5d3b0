/*
 * Weighs the delay plus the waiting time against the slowest recorded boot and returns a verdict
 * with the sentence to report. It walks the boots from the newest back, keeps the longest time to
 * a first heartbeat, and compares once the walk is done. The state is only read, and a start mode
 * other than the delayed one returns before a boot is looked at.
 */
#include "record/boot_loop_guard.h"

#include <algorithm>
#include <cmath>

#include "operations/shown_values.h"

BootLoopCheck CheckBootLoop(const State& state, int startMode, int delay, int waiting) {
    BootLoopCheck check;
    if (startMode != kStartModeDelayed) return check;
    // Only boots that pass the filter below count towards the limit, so the walk goes back past
    // skipped ones to older boots.
    for (auto boot = state.boots.rbegin();
         boot != state.boots.rend() && check.boots < static_cast<int>(kBootsWeighed); ++boot) {
        // A first heartbeat sent by hand long after the boot says nothing of how long it takes.
        if (!boot->firstHeartbeatUptime || boot->firstHeartbeatFromBoot == false) continue;
        check.longestBoot = std::max(check.longestBoot, *boot->firstHeartbeatUptime);
        ++check.boots;
    }
    const std::string total = "a delay of " + std::to_string(delay) + " s plus a waiting time of " +
                              std::to_string(waiting) + " s";
    if (check.boots == 0) {
        check.verdict = BootLoopCheck::Verdict::NoRecord;
        check.line = "no boot of this machine has recorded its first heartbeat yet, so " + total +
                     " in the delayed start mode could not be checked against how long it takes "
                     "to boot";
        return check;
    }
    // Rounded up for the message only: 45.2 s is reported as 46, while the comparison below uses
    // 45.2.
    const long longest = std::lround(std::ceil(check.longestBoot));
    // With a longest boot of 45.2 s the sum must exceed 75.2: 60 + 15 = 75 loops, 60 + 16 = 76
    // passes.
    if (delay + waiting > check.longestBoot + kBootSpareSeconds) {
        check.verdict = BootLoopCheck::Verdict::Safe;
        return check;
    }
    check.verdict = BootLoopCheck::Verdict::Loops;
    check.line = total + " is not above the longest time to the first heartbeat of the last " +
                 std::to_string(check.boots) + " boot(s) (" + std::to_string(longest) +
                 " s) plus " + std::to_string(static_cast<int>(kBootSpareSeconds)) +
                 " s: in the delayed start mode the device would reset the machine before it "
                 "is fed, at every boot";
    return check;
}
