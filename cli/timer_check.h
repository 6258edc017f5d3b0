// The safety check of `set`: the installed heartbeat timer (rizconfig-alive.timer) runs a
// heartbeat every OnUnitActiveSec, each run up to AccuracySec late; a waiting time not more
// than twice their sum would reset the machine after one late heartbeat. systemd is asked,
// with fixed arguments and no shell:
//   systemctl is-enabled rizconfig-alive.timer           whether the timer is enabled
//   systemctl show -p TimersMonotonic -p AccuracyUSec rizconfig-alive.timer
//                                                        its OnUnitActiveUSec and AccuracyUSec
// systemctl is looked up on PATH.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct HeartbeatTimer {
    bool known = false;  // false: systemd could not tell; `note` says why
    bool enabled = false;
    // When enabled and known: the longest time between two runs (every + accuracy).
    std::optional<std::chrono::milliseconds> period;
    std::optional<std::chrono::milliseconds> every;     // OnUnitActiveSec
    std::optional<std::chrono::milliseconds> accuracy;  // AccuracySec
    // A scheduler that cannot be asked, known by the shortest period it has: a waiting time
    // not more than twice that gets the note.
    std::optional<std::chrono::milliseconds> shortestPeriod;
    std::string note;
};
HeartbeatTimer AskHeartbeatTimer();

// "30s", "1min 30s", "500ms", "2h": a systemd time span; nothing when it is not one.
std::optional<std::chrono::milliseconds> ParseTimeSpan(const std::string& text);
