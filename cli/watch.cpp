// watch: the cycle state now and at every change, polled every 100 ms as the window polls it,
// until an end signal (status 0) or until the device goes away (status 3).
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/device_report.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/tell.h"
#include "exit_statuses.h"
#include "feed/state_times.h"
#include "link/link.h"
#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "operations/device_timing.h"

namespace {

// ISO 8601 local time with its offset: 2026-12-16T00:14:18+01:00.
std::string TimeStamp() {
    return IsoTime(Now());
}

void PrintState(bool json, int state) {
    if (json) {
        const nlohmann::ordered_json line = {
            {"time", TimeStamp()},
            {"cycle_state", state},
            {"cycle_state_name", std::string(CycleStateCaption(state))}};
        std::printf("%s\n", line.dump().c_str());
    } else {
        std::printf("%s %s\n", TimeStamp().c_str(), CycleStateText(state).c_str());
    }
    // A pipe would otherwise hold the lines until its buffer fills.
    std::fflush(stdout);
}

int DeviceGone() {
    std::fprintf(stderr, "rizconfig: %s (%s): the device went away\n", PortLabel().c_str(),
                 PortPath().c_str());
    return kExitNoDevice;
}

}  // namespace

int RunWatch(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    DeviceSession session(pinned);
    const int opened = session.Open();
    if (opened == kEndedBySignal) return kExitDone;
    if (opened != kExitDone) return opened;
    if (const std::optional<HoldRecord> hold = HeldNow())
        std::fprintf(stderr, "rizconfig: note: the device is %s (rizconfig hold)\n",
                     HeldUntilText(*hold).c_str());

    bool first = true;
    int shown = kCycleStateNone;
    auto next = HolderLoop::Clock::now();
    for (;;) {
        if (PortGone()) return DeviceGone();
        const CycleRead cycle = ReadCycle(session);
        if (session.Stopped()) return kExitDone;
        if (PortGone()) return DeviceGone();
        if (first && !cycle.answered) {
            TellUnreadable("the device did not answer the cycle-state query", cycle.raw);
            return kExitNoAnswer;
        }
        // A reply without a digit changes nothing, as in the window.
        const int state = cycle.state != kCycleStateNone ? cycle.state : shown;
        if (first || state != shown) PrintState(line.json, state);
        first = false;
        shown = state;
        // A period, start to start, as the window's timer ticks; one that ran long is not
        // made up for.
        next = std::max(next + kCyclePeriod, HolderLoop::Clock::now());
        if (!session.loop().IdleUntil(next)) return kExitDone;
    }
}
