// start, stop, alive: the window's buttons. Drain, the frame, and then, so that the user sees
// the effect, the cycle state a tick later, as the window's next tick would show it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

namespace {

// What a command that went out changes in the state record; run as soon as it is sent.
using OnSent = std::function<void()>;

int Command(const std::optional<PinnedDevice>& pinned, std::string_view frame,
            int statusWhenNotWritten, const OnSent& onSent) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    const FrameSent sent = session.DrainThenSend(frame);
    if (sent == FrameSent::Whole) onSent();
    if (const int cut = session.Interrupted()) return cut;
    if (sent != FrameSent::Whole) {
        std::fprintf(stderr, "rizconfig: %s: the line did not take all its bytes\n",
                     frame == frames::kHeartbeat ? "the heartbeat was not written"
                                                 : "the command was not written");
        return statusWhenNotWritten;
    }
    if (!session.loop().IdleFor(kCyclePeriod)) return kEndedBySignal;
    const CycleRead cycle = ReadCycle(session);
    if (const int cut = session.Interrupted()) return cut;
    if (!cycle.answered) {
        TellUnreadable("the device did not answer the cycle-state query", cycle.raw);
        return kExitNoAnswer;
    }
    TellWarnings(cycle.warnings);
    std::fputs(ReportLine("Cycle state", CycleStateText(cycle.state)).c_str(), stdout);
    return kExitDone;
}

// A stop for the shutdown that is better left undone: the machine's owner keeps the device armed
// through shutdowns, or this reboot is the feeder's own (a reboot that hangs is then still
// ended by the device). Nothing when the stop is to go out.
std::optional<std::string> KeepArmedForShutdown() {
    const char* setting = std::getenv("RIZCONFIG_SHUTDOWN");
    if (setting && std::string_view(setting) == "keep")
        return "RIZCONFIG_SHUTDOWN=keep: the device stays armed through the shutdown";
    const State state = LoadState().state;
    if (const BootRecord* boot = FindCurrentBoot(state); boot && boot->ownReboot)
        return "this reboot is the feeder's own (check `" + boot->ownReboot->check +
               "` failed): the device stays armed, so that a reboot that hangs is still ended";
    return std::nullopt;
}

}  // namespace

int RunStart(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    return Command(pinned, frames::kStart, kExitNoAnswer, [] {
        EndHoldByStart();
        const StateTime now = Now();
        Record([now](State& state) { return RecordArmed(state, now); });
    });
}

int RunStop(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    const std::string reason = line.reason.value_or("");
    if (reason == "shutdown") {
        if (const std::optional<std::string> keep = KeepArmedForShutdown()) {
            std::printf("Not stopped: %s\n", keep->c_str());
            return kExitDone;
        }
    }
    return Command(pinned, frames::kStop, kExitNoAnswer, [&reason] {
        const StateTime now = Now();
        Record([&](State& state) { return RecordStopped(state, now, reason); });
    });
}

int RunAlive(const SubcommandLine&, const std::optional<PinnedDevice>& pinned) {
    // In the autostart mode a heartbeat would arm a held device again.
    if (const std::optional<HoldRecord> hold = HeldNow()) {
        TellHeld(*hold);
        return kExitDone;
    }
    return Command(pinned, frames::kHeartbeat, kExitNotWritten, RecordHeartbeatNow);
}
