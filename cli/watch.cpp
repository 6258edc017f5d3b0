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
#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "operations/device_timing.h"
#include "record/state.h"
#include "record/state_times.h"

namespace {

// What watch prints: a line at the first state and at each change, and, when the device goes
// away, a last record that says so (a log shipper then knows the states stopped).
class StatePrinter {
public:
    explicit StatePrinter(bool json) : json_(json) {}

    void State(int state) {
        if (haveShown_ && shown_ == state) return;
        haveShown_ = true;
        shown_ = state;
        if (json_) {
            const nlohmann::ordered_json record = {{"time", IsoTime(Now())},
                                                   {"cycle_state", state},
                                                   {"cycle_state_name", CycleStateName(state)}};
            std::printf("%s\n", record.dump().c_str());
        } else {
            std::printf("%s %s\n", IsoTime(Now()).c_str(), CycleStateText(state).c_str());
        }
        // A pipe would otherwise hold the lines until its buffer fills.
        std::fflush(stdout);
    }

    void Gone(const std::string& port) {
        std::fprintf(stderr, "rizconfig: %s: the device went away\n", port.c_str());
        if (json_) {
            const nlohmann::ordered_json record = {{"time", IsoTime(Now())},
                                                   {"cycle_state", kCycleStateNone},
                                                   {"cycle_state_name", CycleStateName(0)},
                                                   {"device_gone", true}};
            std::printf("%s\n", record.dump().c_str());
            std::fflush(stdout);
        }
        // After a replug the first state is news again.
        haveShown_ = false;
    }

    int Last() const { return haveShown_ ? shown_ : kCycleStateNone; }
    bool Printed() const { return printed_; }
    void MarkPrinted() { printed_ = true; }

private:
    bool json_;
    // Not std::optional: GCC 12 takes its value for uninitialized where it is inlined.
    bool haveShown_ = false;
    int shown_ = kCycleStateNone;
    bool printed_ = false;
};

std::string PortName(const DeviceSession& session) {
    return session.PortLabel() + " (" + session.PortPath() + ")";
}

// The states of one hold on the port, until it ends: kExitNoDevice when the device went away,
// kExitDone at an end signal, or the status of what went wrong.
int Follow(DeviceSession& session, StatePrinter& printer) {
    auto next = HolderLoop::Clock::now();
    std::vector<std::string> lastWarnings;
    for (;;) {
        if (session.Gone()) return kExitNoDevice;
        const CycleRead cycle = ReadCycle(session);
        if (const int cut = session.Interrupted()) return cut == kEndedBySignal ? kExitDone : cut;
        if (session.Gone()) return kExitNoDevice;
        if (!printer.Printed() && !cycle.answered) {
            TellUnreadable(
                "the device on " + PortName(session) + " did not answer the cycle-state query",
                cycle.raw);
            return kExitNoAnswer;
        }
        // Said once while it lasts, not every 100 ms.
        if (cycle.warnings != lastWarnings) TellWarnings(cycle.warnings);
        lastWarnings = cycle.warnings;
        // A reply without a digit changes nothing, as in the window; a state of 0 is no state.
        printer.State(cycle.deviceState ? cycle.state : printer.Last());
        printer.MarkPrinted();
        if (!session.PacesItself()) continue;  // the holder reads at its own pace
        // A period, start to start, as the window's timer ticks; one that ran long is not
        // made up for.
        next = std::max(next + kCyclePeriod, HolderLoop::Clock::now());
        if (!session.loop().IdleUntil(next)) return kExitDone;
    }
}

// How often --follow looks for a device that is not there.
constexpr auto kLookAgain = std::chrono::seconds(1);

}  // namespace

int RunWatch(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    if (const std::optional<HoldRecord> hold = HeldNow())
        std::fprintf(stderr, "rizconfig: note: the device is %s (rizconfig hold)\n",
                     HeldUntilText(*hold).c_str());
    HolderLoop loop;
    StatePrinter printer(line.json);
    bool waitingTold = false;
    for (;;) {
        DeviceSession session(pinned, &loop);
        session.FollowCycleState();
        // While --follow waits for the device, "no port" is said once, not every second.
        if (waitingTold) session.SetTell([](const std::string&) {});
        const int opened = session.Open();
        if (opened == kEndedBySignal) return kExitDone;
        int status = opened;
        if (opened == kExitDone) {
            waitingTold = false;
            status = Follow(session, printer);
            if (status == kExitNoDevice) printer.Gone(PortName(session));
        }
        if (status == kExitDone || !line.follow || (status != kExitNoDevice && opened == kExitDone))
            return status;
        if (!waitingTold) {
            std::fputs("rizconfig: waiting for the device to come back\n", stderr);
            waitingTold = true;
        }
        if (!loop.IdleFor(kLookAgain)) return kExitDone;
    }
}
