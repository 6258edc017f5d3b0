// start, stop, alive: the window's buttons. Drain, the frame, and then, so that the user sees
// the effect, the port and the cycle state a tick later, as the window's next tick would show
// it. An answer that names no state the device has is status 6: the command went out, but what
// it did cannot be told. A heartbeat that leaves a device in the autostart mode waiting for
// heartbeats says that the device now resets the machine unless they keep coming.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/device_report.h"
#include "cli/subcommands.h"
#include "cli/tell.h"
#include "exit_statuses.h"
#include "link/frames.h"
#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "operations/device_timing.h"
#include "operations/exchanges.h"

namespace {

// A cycle-state answer that names no state the device has (no digit, or a number outside
// 1..5, as a flood gives) cannot tell what the command did.
bool Readable(const CycleRead& cycle) {
    return cycle.deviceState && *cycle.deviceState >= kCycleStateFirst &&
           *cycle.deviceState <= kCycleStateLast;
}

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

// The button's exchange (drain, the frame), then the cycle state a tick later, as the window's
// next tick would show it; here or through the rizconfig that holds the port, alike.
int Command(const std::optional<PinnedDevice>& pinned, std::string_view frame,
            int statusWhenNotWritten) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    const bool heartbeat = frame == frames::kHeartbeat;
    const FrameSent sent = session.DrainThenSend(frame);
    if (const int cut = session.Interrupted()) return cut;
    if (sent != FrameSent::Whole) {
        TellAboutPort(std::string(heartbeat ? "the heartbeat was not written"
                                            : "the command was not written") +
                      ": the line did not take all its bytes");
        return statusWhenNotWritten;
    }
    if (!session.loop().IdleFor(kCyclePeriod)) return kEndedBySignal;
    const CycleRead cycle = ReadCycle(session);
    if (const int cut = session.Interrupted()) return cut;
    if (!cycle.answered) {
        TellUnreadable("the command went out; the device did not answer the cycle-state query",
                       cycle.raw);
        return kExitNoAnswer;
    }
    if (!Readable(cycle)) {
        TellUnreadable("the command went out; its answer could not be read", cycle.raw);
        return kExitNoAnswer;
    }
    std::fputs((PortLines(session.PortLabel(), session.PortPath()) +
                ReportLine("Cycle state", CycleStateText(cycle.state)))
                   .c_str(),
               stdout);
    if (heartbeat && cycle.state == kCycleStateArmed) return TellWhenArmed(session);
    return kExitDone;
}

}  // namespace

int RunStart(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    return Command(pinned, frames::kStart, kExitNoAnswer);
}

int RunStop(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    return Command(pinned, frames::kStop, kExitNoAnswer);
}

int RunAlive(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    return Command(pinned, frames::kHeartbeat, kExitNotWritten);
}
