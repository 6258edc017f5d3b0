/*
 * Disarms and re-arms a device over a session, and notes re-arms in the record. A frame the line
 * accepted does not show that the device obeyed, so the stop and the start both end in
 * ReadCycleAfterCommand, which waits and reads the cycle state back. Statuses are ints where zero
 * means go on; a nonzero one is handed up to the caller. After a failed send or a cycle read the
 * session is first asked whether the run was interrupted, so that an interruption is not reported
 * as a silent device or a bad line.
 */
#include "cli/arming.h"

#include <cstdio>
#include <set>
#include <string>

#include "cli/device_report.h"
#include "cli/records.h"
#include "cli/tell.h"
#include "exit_statuses.h"
#include "link/frames.h"
#include "operations/device_reads.h"
#include "operations/device_timing.h"
#include "record/device_name.h"
#include "record/feeder_claim.h"

namespace {

// The statuses of `stop`, `start` and `alive` for a frame the line did not take: 6, and 8 for
// the heartbeat.
int NotWritten(const char* what, int status) {
    std::fprintf(stderr, "rizconfig: %s was not written: the line did not take all its bytes\n",
                 what);
    return status;
}

// The cycle state after a command, as `start` and `stop` print it.
int PrintCycle(DeviceSession& session) {
    CycleRead cycle;
    if (const int status = ReadCycleAfterCommand(session, cycle)) return status;
    std::fputs(ReportLine("Cycle state", CycleStateText(cycle.state)).c_str(), stdout);
    return kExitDone;
}

// A frame that did not go out whole: the run's end, or the line's.
int NotSent(DeviceSession& session, const char* what, int status = kExitNoAnswer) {
    if (const int cut = session.Interrupted()) return cut;
    return NotWritten(what, status);
}

}  // namespace

int ReadCycleAfterCommand(DeviceSession& session, CycleRead& cycle) {
    // The wait comes before the query, so the answer is asked for one cycle period after the
    // command; a wait that is cut short ends the run before anything more is sent.
    if (!session.loop().IdleFor(kCyclePeriod)) return kEndedBySignal;
    cycle = ReadCycle(session);
    if (const int cut = session.Interrupted()) return cut;
    if (!cycle.answered) {
        TellUnreadable("the command went out; the device did not answer the cycle-state query",
                       cycle.raw);
        return kExitNoAnswer;
    }
    // No digit, or a number outside 1..5 (as a flood gives): what the command did cannot be
    // told.
    if (!cycle.deviceState || *cycle.deviceState < kCycleStateFirst ||
        *cycle.deviceState > kCycleStateLast) {
        TellUnreadable("the command went out; its answer could not be read", cycle.raw);
        return kExitNoAnswer;
    }
    return kExitDone;
}

// The callback runs once the state is known and before any stop goes out, also when the device is
// not armed; an interrupted or unanswered read returns without calling it.
Disarming DisarmIfArmed(DeviceSession& session, const std::function<void(bool armed)>& before) {
    Disarming result;
    const CycleRead cycle = ReadCycle(session);
    if (const int cut = session.Interrupted()) return {cut, false};
    if (!cycle.answered) {
        TellUnreadable("the device did not answer the cycle-state query", cycle.raw);
        return {kExitNoAnswer, false};
    }
    result.wasArmed = cycle.state == kCycleStateArmed;
    before(result.wasArmed);
    if (!result.wasArmed) {
        std::fputs(ReportLine("Cycle state", CycleStateText(cycle.state)).c_str(), stdout);
        return result;
    }
    if (const FrameSent sent = session.DrainThenSend(frames::kStop); sent != FrameSent::Whole) {
        result.status = NotSent(session, "the stop command");
        return result;
    }
    CycleRead after;
    // The status is stored and tested in one step: on failure wasArmed stays true while stopped is
    // not set, so the caller can tell an unconfirmed stop from a device that needed none.
    if ((result.status = ReadCycleAfterCommand(session, after))) return result;
    std::fputs(ReportLine("Cycle state", CycleStateText(after.state)).c_str(), stdout);
    // A readable answer is not enough: if the state is still the armed one, the stop did not take
    // effect and gets a status of its own.
    if (after.state == kCycleStateArmed) {
        TellAboutPort("the stop went out, but the device still waits for heartbeats");
        result.status = kExitNotTaken;
        return result;
    }
    result.stopped = true;
    return result;
}

// The start goes first, and if it fails the heartbeat is not sent.
int Rearm(DeviceSession& session) {
    if (const FrameSent sent = session.DrainThenSend(frames::kStart); sent != FrameSent::Whole)
        return NotSent(session, "the start command");
    if (const FrameSent sent = session.DrainThenSend(frames::kHeartbeat); sent != FrameSent::Whole)
        return NotSent(session, "the heartbeat", kExitNotWritten);
    return PrintCycle(session);
}

void KeepRearmPending(const std::string& device) {
    Record([&device](State& state) { return RecordRearmPending(state, device); });
    std::fputs(
        "rizconfig: the re-arm is kept in the record: a running feeder arms the device "
        "as soon as it can reach it\n",
        stderr);
}

int RearmAndRecord(DeviceSession& session) {
    const int status = Rearm(session);
    // A cycle state that did not answer still leaves the start and the heartbeat sent.
    if (status == kExitDone || status == kExitNoAnswer) {
        const StateTime now = Now();
        const std::string device = DeviceRecordName(session.PortPath());
        // The pending re-arm is cleared in the same update that notes the arming.
        Record([now, &device](State& state) {
            ClearRearm(state, device);
            return RecordArmed(state, now, device);
        });
        RecordHeartbeatNow();
    }
    return status;
}

// If the port does not open, nothing is sent or recorded.
int OpenAndRearm(const std::optional<PinnedDevice>& pinned) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    return RearmAndRecord(session);
}

std::optional<PinnedDevice> PinnedTo(const std::string& path) {
    std::string error;
    return ParsePinnedDevice(path, error);
}

// Expects a record name, not a port path, or the erase below would miss it. With feeders on A and
// B, B and C armed in the record, and A reached, the result is B and C: the set merges duplicates
// and sorts.
std::vector<std::string> OtherFedBoards(const std::string& reached) {
    std::set<std::string> names;
    for (const FeederInfo& feeder : RunningFeeders())
        if (!feeder.portPath.empty()) names.insert(DeviceRecordName(feeder.portPath));
    const State state = LoadState().state;
    if (const BootRecord* boot = FindCurrentBoot(state))
        for (const auto& [name, device] : boot->devices)
            if (device.armed && ArmedSinceLastStop(device)) names.insert(name);
    names.erase(reached);
    // An empty name identifies no board, so it must not be listed as one.
    names.erase(std::string());
    return {names.begin(), names.end()};
}
