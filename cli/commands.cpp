// start, stop, alive: the window's buttons. Drain, the frame, and then, so that the user sees
// the effect, the cycle state a tick later, as the window's next tick would show it.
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
#include "operations/heartbeat_start.h"

namespace {

// The heartbeat of `alive` on a port that another rizconfig holds (an open window, watch): that
// one writes it between its exchanges. Nothing when the holder let go of the port first: the
// port is then free for a second try.
std::optional<int> AskHolderForHeartbeat(RelayRequest& holder, bool lastTry) {
    const HeartbeatResult relayed = AskHolder(holder, LastScanAttempts().back());
    if (relayed.outcome == HeartbeatOutcome::HolderLetGo && !lastTry) return std::nullopt;
    if (!relayed.line.empty()) {
        std::fprintf(stderr, "rizconfig: %s\n", relayed.line.c_str());
    } else {
        std::fputs(
            ReportLine("Heartbeat", "written by " + std::to_string(holder.Holder().pid) + " " +
                                        holder.Holder().name + ", which holds the port")
                .c_str(),
            stdout);
    }
    return relayed.status;
}

std::optional<int> CommandOnce(const std::optional<PinnedDevice>& pinned, std::string_view frame,
                               int statusWhenNotWritten, bool lastTry) {
    DeviceSession session(pinned);
    std::optional<RelayRequest> holder;
    const bool heartbeat = frame == frames::kHeartbeat;
    if (const int opened = session.Open(heartbeat ? &holder : nullptr)) return opened;
    if (holder) return AskHolderForHeartbeat(*holder, lastTry);
    const bool sent = session.DrainThenSend(frame);
    if (session.Stopped()) return kEndedBySignal;
    if (!sent) {
        std::fprintf(stderr, "rizconfig: %s: the line did not take all its bytes\n",
                     frame == frames::kHeartbeat ? "the heartbeat was not written"
                                                 : "the command was not written");
        return statusWhenNotWritten;
    }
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

int Command(const std::optional<PinnedDevice>& pinned, std::string_view frame,
            int statusWhenNotWritten) {
    if (const auto status = CommandOnce(pinned, frame, statusWhenNotWritten, false)) return *status;
    return *CommandOnce(pinned, frame, statusWhenNotWritten, true);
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
