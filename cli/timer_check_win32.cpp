// On Windows the scheduled heartbeat is a task of the task scheduler, which cannot be asked
// here; its shortest period is one minute, so a waiting time of two minutes or less gets a note.
#include "cli/timer_check.h"

HeartbeatTimer AskHeartbeatTimer() {
    HeartbeatTimer timer;
    timer.known = true;
    timer.shortestPeriod = std::chrono::minutes(1);
    timer.note =
        "the task scheduler runs a /ALIVE heartbeat once a minute at the shortest: with a "
        "waiting time of 120 s or less, one late heartbeat resets the machine";
    return timer;
}
