#include "cli/arming.h"

#include <cstdio>
#include <string>

#include "cli/device_report.h"
#include "cli/tell.h"
#include "exit_statuses.h"
#include "link/frames.h"
#include "operations/device_reads.h"
#include "operations/device_timing.h"

namespace {

constexpr int kArmed = 3;  // Waiting for "aLive": the device resets the machine without heartbeats

int NotWritten(const char* what) {
    std::fprintf(stderr, "rizconfig: %s was not written: the line did not take all its bytes\n",
                 what);
    return kExitNoAnswer;
}

// The cycle state after a command, as `start` and `stop` print it.
int PrintCycle(DeviceSession& session) {
    if (!session.loop().IdleFor(kCyclePeriod)) return kEndedBySignal;
    const CycleRead cycle = ReadCycle(session);
    if (session.Stopped()) return kEndedBySignal;
    if (!cycle.answered) {
        TellUnreadable("the device did not answer the cycle-state query", cycle.raw);
        return kExitNoAnswer;
    }
    TellWarnings(cycle.warnings);
    std::fputs(ReportLine("Cycle state", CycleStateText(cycle.state)).c_str(), stdout);
    return kExitDone;
}

}  // namespace

Disarming DisarmIfArmed(DeviceSession& session, const std::function<void(bool armed)>& before) {
    Disarming result;
    const CycleRead cycle = ReadCycle(session);
    if (session.Stopped()) return {kEndedBySignal, false};
    if (!cycle.answered) {
        TellUnreadable("the device did not answer the cycle-state query", cycle.raw);
        return {kExitNoAnswer, false};
    }
    result.wasArmed = cycle.state == kArmed;
    before(result.wasArmed);
    if (!result.wasArmed) {
        std::fputs(ReportLine("Cycle state", CycleStateText(cycle.state)).c_str(), stdout);
        return result;
    }
    if (!session.DrainThenSend(frames::kStop)) {
        result.status = session.Stopped() ? kEndedBySignal : NotWritten("the stop command");
        return result;
    }
    result.status = PrintCycle(session);
    return result;
}

int Rearm(DeviceSession& session) {
    if (!session.DrainThenSend(frames::kStart))
        return session.Stopped() ? kEndedBySignal : NotWritten("the start command");
    if (!session.DrainThenSend(frames::kHeartbeat))
        return session.Stopped() ? kEndedBySignal : NotWritten("the heartbeat");
    return PrintCycle(session);
}
