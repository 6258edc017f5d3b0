// hold: the device stopped for a while (maintenance, an upgrade), armed again when the time is up
// even when the shell that asked is long gone, and no heartbeat from rizconfig meanwhile (in the
// autostart mode one would arm it again).
//
//   hold [--for DURATION]   30 min by default, at most a day; DURATION is seconds, or a number
//                           with s, m or h. The hold is the device's: what ends it is that
//                           board's feeder (`rizconfig feed`) while one runs; else a transient
//                           systemd timer (rizconfig-hold.timer, made with systemd-run) that
//                           runs `rizconfig hold --end`; where neither can, the hold is
//                           refused with systemd-run's reason and nothing is sent.
//   hold --end              ends it now: a device the hold stopped is started again and gets a
//                           heartbeat at once.
//
// One hold at a time: a hold of another board while one lasts is refused, so that no hold's
// re-arm is lost. The hold is written before the device is stopped, so that no heartbeat run
// slips in between, and kept only once the device reads back stopped: a hold cut short (a
// signal, a stop the device did not take, a port that went away) is taken back, and an earlier
// one lasts.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arming.h"
#include "cli/own_program.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/shown_values.h"
#include "record/device_name.h"
#include "record/feeder_claim.h"
#include "record/fixed_command.h"

namespace {

constexpr StateTime kDefaultHold = 30 * 60;
constexpr StateTime kLongestHold = 24 * 60 * 60;

std::optional<StateTime> ParseDuration(const std::string& text) {
    StateTime number = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, failure] = std::from_chars(first, last, number);
    if (text.empty() || failure != std::errc()) return std::nullopt;
    StateTime unit = 1;
    const std::string suffix(end, last);
    if (suffix == "m")
        unit = 60;
    else if (suffix == "h")
        unit = 3600;
    else if (!suffix.empty() && suffix != "s")
        return std::nullopt;
    if (number < 1 || number > kLongestHold / unit) return std::nullopt;
    return number * unit;
}

std::string ThisProgram() {
    const std::string path = OwnProgramPath();
    return path.empty() ? "rizconfig" : path;
}

// The end of the hold as a transient timer: `rizconfig [the same port] hold --end` after
// `seconds`. Empty when it is made, else why not.
std::string ArrangeTimer(StateTime seconds, const SubcommandLine& line) {
    CancelHoldTimer();  // an earlier hold's timer: this hold replaces it
    std::vector<std::string> argv = {"systemd-run",
                                     "--quiet",
                                     "--collect",
                                     "--unit=rizconfig-hold",
                                     "--description=End the hold of the USB watchdog",
                                     "--on-active=" + std::to_string(seconds) + "s",
                                     "--timer-property=AccuracySec=1s",
                                     "--",
                                     ThisProgram()};
    if (line.portsDirectory) argv.insert(argv.end(), {"--ports", *line.portsDirectory});
    if (line.device) argv.insert(argv.end(), {"--device", *line.device});
    argv.insert(argv.end(), {"hold", "--end"});
    const CommandAnswer answer = RunFixedCommand(argv);
    if (!answer.ran) return "systemd-run could not be run";
    if (answer.status != 0) {
        const std::string said = FirstLineOf(answer.err);
        return "systemd-run: " +
               (said.empty() ? "ended with " + std::to_string(answer.status) : said);
    }
    return {};
}

// A stopped device in the delayed start mode starts itself after its delay, and then resets
// the machine that nobody feeds: said from the settings last read, without an exchange.
void WarnOfADelayedStart(const State& state, StateTime seconds) {
    if (!state.settings || state.settings->startMode != kStartModeDelayed) return;
    const int within = state.settings->delay + state.settings->waiting;
    if (within >= seconds) return;
    std::fprintf(stderr,
                 "rizconfig: warning: the device was last read in the delayed start mode: "
                 "stopped, it starts itself after %d s and resets the machine %d s later, within "
                 "the hold; 'rizconfig set --mode autostart' first\n",
                 state.settings->delay, state.settings->waiting);
}

// The board's own feeder runs: one that feeds it, or one that scans and has not told its board
// yet (it may find this very one).
bool FeederOfItRuns(const std::string& path) {
    if (FeederOfDevice(path)) return true;
    const std::vector<FeederInfo> feeders = RunningFeeders();
    return std::any_of(feeders.begin(), feeders.end(), [](const FeederInfo& feeder) {
        return feeder.portPath.empty() && feeder.key.starts_with("scan of ");
    });
}

bool ClearHold(State& state) {
    if (!state.hold) return false;
    state.hold.reset();
    return true;
}

int EndHold(const std::optional<PinnedDevice>& pinned) {
    const std::optional<HoldRecord> hold = LoadState().state.hold;
    Record(ClearHold);
    CancelHoldTimer();
    if (!hold) {
        std::puts("No hold to end.");
        return kExitDone;
    }
    if (!hold->wasArmed) {
        std::puts("Hold ended; the device was not armed when it began, and is left as it is.");
        return kExitDone;
    }
    const int status = OpenAndRearm(pinned);
    if (status == kExitDone) std::puts("Hold ended: the device is armed again.");
    if (status != kExitDone && status != kExitNoAnswer) KeepRearmPending(hold->device);
    return status;
}

}  // namespace

int RunHold(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    if (line.holdEnd) return EndHold(pinned);
    const std::optional<StateTime> seconds =
        line.holdFor ? ParseDuration(*line.holdFor) : kDefaultHold;
    if (!seconds)
        return UsageError("--for: '" + *line.holdFor +
                          "' is not a duration from 1 s to a day (seconds, or a number with s, "
                          "m or h)");

    // The device is reached first: the hold is its own, and kept by its own feeder.
    DeviceSession session(pinned);
    if (const int opened = session.Open(); opened != kExitDone) {
        std::fprintf(stderr, "rizconfig: no hold: the device was not reached; nothing was sent\n");
        return opened;
    }
    const std::string device = DeviceRecordName(session.PortPath());
    // A hold that replaces one still lasting keeps what that one stopped, to arm it at its end.
    const std::optional<HoldRecord> earlier = HeldNow();
    if (earlier && !HoldsDevice(*earlier, device)) {
        std::fprintf(stderr,
                     "rizconfig: no hold: %s is %s; one hold at a time ('rizconfig hold --end' "
                     "ends it first); nothing was sent\n",
                     earlier->device.c_str(), HeldUntilText(*earlier).c_str());
        return kExitUsage;
    }
    // The board's own feeder keeps the hold while it runs; else a transient timer does.
    const bool feederKeeps = FeederOfItRuns(session.PortPath());
    if (feederKeeps) {
        CancelHoldTimer();  // an earlier hold's timer: this hold replaces it
    } else if (const std::string why = ArrangeTimer(*seconds, line); !why.empty()) {
        std::fprintf(stderr,
                     "rizconfig: no hold: nothing here could arm the device again when the "
                     "time is up (no feeder of it runs, and %s); nothing was sent\n",
                     why.c_str());
        return kExitUsage;
    }
    const StateTime now = Now();
    HoldRecord hold{now, now + *seconds, feederKeeps ? kHoldKeptByFeeder : kHoldKeptByTimer,
                    earlier && earlier->wasArmed, device};
    std::string error;
    const State held = UpdateState(
        [&hold](State& state) {
            state.hold = hold;
            return true;
        },
        &error, LockWait::UntilTaken);
    if (!error.empty()) {
        CancelHoldTimer();
        std::fprintf(stderr,
                     "rizconfig: no hold: it could not be recorded, so heartbeats would go on "
                     "(%s); nothing was sent\n",
                     error.c_str());
        return kExitUsage;
    }
    WarnOfADelayedStart(held, *seconds);

    std::optional<StoppedRecord> earlierStop, madeStop;
    const int status = DisarmIfArmed(session, [&](bool armed) {
                           hold.wasArmed = hold.wasArmed || armed;
                           Record([&](State& state) {
                               state.hold = hold;
                               if (!armed) return true;
                               earlierStop = CurrentBoot(state).stopped;
                               RecordStopped(state, now, "hold", device);
                               madeStop = CurrentBoot(state).stopped;
                               return true;
                           });
                       }).status;
    if (status != kExitDone) {
        // The device did not take the hold (the port, its stop, or a signal): the record is as it
        // was, and an earlier hold that still lasts goes on.
        Record([&](State& state) {
            bool changed = false;
            if (state.hold && state.hold->since == hold.since && state.hold->until == hold.until) {
                state.hold = earlier;
                changed = true;
            }
            if (madeStop) changed = UnrecordStopped(state, *madeStop, earlierStop) || changed;
            return changed;
        });
        if (!earlier) CancelHoldTimer();
        std::fprintf(stderr, earlier
                                 ? "rizconfig: the hold was not renewed; the earlier one lasts\n"
                                 : "rizconfig: no hold: the device was not seen to stop\n");
        return status;
    }
    std::printf("Held until %s: %s\n", HeldUntilText(hold).substr(11).c_str(),
                hold.wasArmed ? "the device is stopped, and armed again then"
                              : "the device was not armed; no heartbeat goes out until then");
    return status;
}
