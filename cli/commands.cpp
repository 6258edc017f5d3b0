// start, stop, alive: the window's buttons. Drain, the frame, and then, so that the user sees
// the effect, the port and the cycle state a tick later, as the window's next tick would show
// it. An answer that names no state the device has is status 6: the command went out, but what
// it did cannot be told. A heartbeat that leaves a device in the autostart mode waiting for
// heartbeats says that the device now resets the machine unless they keep coming.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arming.h"
#include "cli/device_report.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/tell.h"
#include "exit_statuses.h"
#include "link/frames.h"
#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "operations/device_timing.h"
#include "operations/exchanges.h"
#include "record/device_name.h"
#include "record/feeder_claim.h"

namespace {

// What a command changes in the state record, for the device it reached (its name in the
// record): run as soon as it is sent, or once the port is open, just before it is sent.
using OnSent = std::function<void(const std::string& device)>;
// Runs once the device is reached, before its frame; false: nothing is sent (status 0).
using BeforeSend = std::function<bool(const std::string& device)>;

// A heartbeat that left the device waiting for heartbeats in the autostart mode has armed it
// (or found it armed): from now on it resets the machine unless they keep coming. Its waiting
// time is read as `show` reads it.
int TellWhenArmed(DeviceSession& session) {
    const SettingsRead settings = ReadSettings(session);
    if (const int cut = session.Interrupted()) return cut;
    if (!settings.settings) {
        TellUnreadable(settings.failure, settings.raw);
        return kExitNoAnswer;
    }
    TellWarnings(settings.warnings);
    if (settings.settings->startMode != kStartModeAutostart) return kExitDone;
    std::fputs(ReportLine("Armed",
                          "the device is now armed and resets the machine unless "
                          "heartbeats come every " +
                              std::to_string(settings.settings->waiting) + " s")
                   .c_str(),
               stdout);
    return kExitDone;
}

// A heartbeat that found the device armed after a stop has armed it again (in the autostart
// mode): the stop no longer keeps a feeder's heartbeats away.
void RecordArmedByHeartbeat(const std::string& device) {
    const StateTime now = Now();
    Record([now, &device](State& state) {
        const BootRecord* boot = FindCurrentBoot(state);
        if (!boot || ArmedSinceLastStop(DeviceInBoot(*boot, device))) return false;
        return RecordArmed(state, now, device);
    });
}

// The button's exchange (drain, the frame), then the cycle state a tick later, as the window's
// next tick would show it; here or through the rizconfig that holds the port, alike.
int Command(const std::optional<PinnedDevice>& pinned, std::string_view frame,
            int statusWhenNotWritten, const OnSent& onSent, const BeforeSend& beforeSend = {}) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    const std::string device = DeviceRecordName(session.PortPath());
    if (beforeSend && !beforeSend(device)) return kExitDone;
    const bool heartbeat = frame == frames::kHeartbeat;
    const FrameSent sent = session.DrainThenSend(frame);
    if (sent == FrameSent::Whole) onSent(device);
    if (const int cut = session.Interrupted()) return cut;
    if (sent != FrameSent::Whole) {
        TellAboutPort(std::string(heartbeat ? "the heartbeat was not written"
                                            : "the command was not written") +
                      ": the line did not take all its bytes");
        return statusWhenNotWritten;
    }
    CycleRead cycle;
    if (const int status = ReadCycleAfterCommand(session, cycle)) return status;
    std::fputs((PortLines(session.PortLabel(), session.PortPath()) +
                ReportLine("Cycle state", CycleStateText(cycle.state)))
                   .c_str(),
               stdout);
    if (heartbeat && cycle.state == kCycleStateArmed) {
        RecordArmedByHeartbeat(device);
        return TellWhenArmed(session);
    }
    return kExitDone;
}

// A stop for the shutdown that is better left undone: the machine's owner keeps the device armed
// through shutdowns, or this reboot is the feeder's own (a reboot that hangs is then still
// ended by the device). Nothing when the stop is to go out.
struct KeptArmed {
    std::string by;    // what keeps it armed, for the record
    std::string line;  // what the run says
};

std::optional<KeptArmed> KeepArmedForShutdown() {
    const char* setting = std::getenv("RIZCONFIG_SHUTDOWN");
    if (setting && std::string_view(setting) == "keep")
        return KeptArmed{"RIZCONFIG_SHUTDOWN=keep",
                         "RIZCONFIG_SHUTDOWN=keep: the device stays armed through the shutdown"};
    const State state = LoadState().state;
    const BootRecord* boot = FindCurrentBoot(state);
    if (boot && boot->ownReboot)
        return KeptArmed{"the feeder's own reboot",
                         "this reboot is the feeder's own (check `" + boot->ownReboot->check +
                             "` failed): the device stays armed, so that a reboot that hangs is "
                             "still ended"};
    if (boot && boot->feeder && boot->feeder->keepArmedAtShutdown)
        return KeptArmed{"shutdown = \"keep\"",
                         "the feeder's file says shutdown = \"keep\": the device stays armed "
                         "through the shutdown"};
    return std::nullopt;
}

// Stops one board and records it for that board; the name it is recorded by, once reached.
int StopOne(const std::optional<PinnedDevice>& pinned, const std::string& reason,
            std::string& reached) {
    // Recorded once the port is open, ahead of the stop, so that a feeder pauses its heartbeats
    // before the device stops (one after it would arm the device again in the autostart mode);
    // taken back, the earlier stop as it was, when the stop did not go out.
    const StateTime now = Now();
    std::optional<StoppedRecord> earlier, made;
    std::string notRecorded;
    bool sent = false;
    const int status = Command(
        pinned, frames::kStop, kExitNoAnswer, [&sent](const std::string&) { sent = true; },
        [&](const std::string& device) {
            reached = device;
            UpdateState(
                [&](State& state) {
                    earlier = CurrentBoot(state).stopped;
                    RecordStopped(state, now, reason, device);
                    made = CurrentBoot(state).stopped;
                    return true;
                },
                &notRecorded, LockWait::UntilTaken);
            return true;
        });
    if (made && !sent) Record([&](State& state) { return UnrecordStopped(state, *made, earlier); });
    if (!sent || notRecorded.empty()) return status;
    // A running feeder of this device reads the stop from the record only: without it, its next
    // heartbeat arms the device again. A feeder of another board is not concerned; one that
    // scans and has fed nothing yet may find this one.
    std::vector<FeederInfo> feeders;
    for (FeederInfo& feeder : RunningFeeders()) {
        const std::string fed = feeder.portPath.empty() ? feeder.key : feeder.portPath;
        if (fed.starts_with("scan of ") || DeviceRecordName(fed) == reached)
            feeders.push_back(std::move(feeder));
    }
    if (feeders.empty()) {
        std::fprintf(stderr, "rizconfig: note: not recorded in %s: %s\n", StatePath().c_str(),
                     notRecorded.c_str());
        return status;
    }
    // Windows knows a running feeder by its claim alone, not its process.
    const FeederInfo& feeder = feeders.front();
    const std::string which = feeder.pid > 0 ? "the feeder of pid " + std::to_string(feeder.pid)
                                             : "the running feeder of " + feeder.key;
    std::fprintf(stderr,
                 "rizconfig: the stop went out but could not be recorded in %s (%s): %s arms the "
                 "device again with its next heartbeat; stop the feeder too\n",
                 StatePath().c_str(), notRecorded.c_str(), which.c_str());
    return kExitNotRecorded;
}

}  // namespace

int RunStart(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    return Command(pinned, frames::kStart, kExitNoAnswer, [](const std::string& device) {
        EndHoldByStart(device);
        const StateTime now = Now();
        Record([now, &device](State& state) { return RecordArmed(state, now, device); });
    });
}

int RunStop(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    const std::string reason = line.reason.value_or("");
    if (reason == "shutdown") {
        // The shutdown itself is recorded, kept armed or not: the next boot reads it as clean.
        const std::optional<KeptArmed> keep = KeepArmedForShutdown();
        const ShutdownRecord shutdown{Now(), keep ? keep->by : std::string()};
        Record([&shutdown](State& state) { return RecordShutdown(state, shutdown); });
        if (keep) {
            std::printf("Not stopped: %s\n", keep->line.c_str());
            return kExitDone;
        }
    }
    std::string reached;
    int status = StopOne(pinned, reason, reached);
    // The shutdown stops every board that is fed, unless the device is named.
    if (reason == "shutdown" && !line.device) {
        for (const std::string& other : OtherFedBoards(reached)) {
            std::string ignored;
            const int its = StopOne(PinnedTo(other), reason, ignored);
            if (status == kExitDone) status = its;
        }
    }
    return status;
}

int RunAlive(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    // In the autostart mode a heartbeat would arm a held device again; another board's hold
    // is not this one's.
    return Command(
        pinned, frames::kHeartbeat, kExitNotWritten,
        [](const std::string&) { RecordHeartbeatNow(); },
        [](const std::string& device) {
            const std::optional<HoldRecord> hold = HeldNow();
            if (!hold || !HoldsDevice(*hold, device)) return true;
            TellHeld(*hold);
            return false;
        });
}
