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

namespace {

int Command(const std::optional<PinnedDevice>& pinned, std::string_view frame,
            int statusWhenNotWritten) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    const FrameSent sent = session.DrainThenSend(frame);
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
