// set: the window's "Write config" for scripts and configuration management. Every value is
// checked before anything opens; the device's own values are read first and stand for the
// fields not given; nothing is sent when nothing differs; what was sent is read back.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/device_report.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/tell.h"
#include "cli/timer_check.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/device_session.h"
#include "operations/settings_change.h"
#include "record/boot_loop_guard.h"
#include "record/feeder_claim.h"

namespace {

std::optional<int> Seconds(const std::string& option, const std::optional<std::string>& text,
                           std::string& error) {
    if (!text) return std::nullopt;
    int value = 0;
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || failure != std::errc() || end != text->data() + text->size() ||
        value < kShownMinimum || value > kShownMaximum) {
        if (error.empty())
            error = option + ": '" + *text + "' is not a whole number of seconds from 1 to 254";
        return std::nullopt;
    }
    return value;
}

std::optional<WantedSettings> Check(const SubcommandLine& line, std::string& error) {
    WantedSettings wanted;
    wanted.waiting = Seconds("--waiting", line.waiting, error);
    wanted.reset = Seconds("--reset", line.reset, error);
    wanted.delay = Seconds("--delay", line.delay, error);
    if (line.mode) {
        if (*line.mode == "autostart")
            wanted.startMode = kStartModeAutostart;
        else if (*line.mode == "delayed")
            wanted.startMode = kStartModeDelayed;
        else if (error.empty())
            error = "--mode: '" + *line.mode + "' is neither autostart nor delayed";
    }
    if (error.empty() && !line.waiting && !line.reset && !line.delay && !line.mode)
        error = "set needs at least one of --waiting, --reset, --mode, --delay";
    if (!error.empty()) return std::nullopt;
    return wanted;
}

// A waiting time the heartbeat timer cannot keep up with would reset the machine: refused
// (status 2) unless forced. Where systemd cannot tell, a note and no check.
int CheckAgainstTimer(int waiting) {
    const HeartbeatTimer timer = AskHeartbeatTimer();
    if (timer.shortestPeriod) {
        if (std::chrono::milliseconds(waiting * 1000) <= 2 * *timer.shortestPeriod)
            std::fprintf(stderr, "rizconfig: note: %s\n", timer.note.c_str());
        return kExitDone;
    }
    if (!timer.known) {
        std::fprintf(stderr, "rizconfig: note: %s\n", timer.note.c_str());
        return kExitDone;
    }
    if (!timer.enabled || !timer.period) return kExitDone;
    if (std::chrono::milliseconds(waiting * 1000) > 2 * *timer.period) return kExitDone;
    const auto seconds = [](std::chrono::milliseconds ms) {
        return static_cast<double>(ms.count()) / 1000;
    };
    const double period = seconds(*timer.period);
    std::fprintf(stderr,
                 "rizconfig: a waiting time of %d s is not more than twice the period of the "
                 "enabled rizconfig-alive.timer (%g s: every %g s, each run up to %g s late): one "
                 "late heartbeat would reset the machine; give more than %g s, or --force\n",
                 waiting, period, seconds(timer.every.value_or(*timer.period)),
                 seconds(timer.accuracy.value_or(std::chrono::milliseconds(0))), 2 * period);
    return kExitUsage;
}

// A delayed start shorter than this machine's boot resets it at every boot: refused (status 2,
// no setting sent) unless forced; with no boot recorded yet, a note.
bool ApproveAgainstBootLoop(const ShownSettings& target) {
    const BootLoopCheck check =
        CheckBootLoop(LoadState().state, target.startMode, target.delay, target.waiting);
    if (check.verdict == BootLoopCheck::Verdict::NoRecord)
        std::fprintf(stderr, "rizconfig: note: %s\n", check.line.c_str());
    if (check.verdict != BootLoopCheck::Verdict::Loops) return true;
    std::fprintf(stderr,
                 "rizconfig: %s; give a longer delay or waiting time, or --force; nothing was "
                 "sent\n",
                 check.line.c_str());
    return false;
}

nlohmann::ordered_json AsJson(const ShownSettings& s) {
    nlohmann::ordered_json object;
    for (const SettingField& f : kSettingFields)
        object[f.key] = s.*f.shown;
    return object;
}

nlohmann::ordered_json Keys(const auto& values) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const auto& value : values)
        keys.push_back(value.field->key);
    return keys;
}

// "changed" only when the read-back shows it; "not changed" when the frames went out and the
// device kept its values; "unchanged" when nothing differed and nothing was sent.
void Print(const SubcommandLine& line, const DeviceSession& session, const SettingsChange& change) {
    if (line.json) {
        nlohmann::ordered_json result = {{"port", session.PortLabel()},
                                         {"path", session.PortPath()},
                                         {"changed", change.changed},
                                         {"before", AsJson(change.before)},
                                         {"after", AsJson(change.after)}};
        if (!change.notTaken.empty()) result["not_taken"] = Keys(change.notTaken);
        if (!change.clamped.empty()) result["clamped"] = Keys(change.clamped);
        // A device path need not be UTF-8: such bytes become U+FFFD rather than a failure.
        std::printf("%s\n",
                    result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    std::fputs(change.changed ? "changed\n"
               : change.sent  ? "not changed\n"
                              : "unchanged\n",
               stdout);
    std::fputs(PortLines(session.PortLabel(), session.PortPath()).c_str(), stdout);
    std::fputs(SettingsText(change.after).c_str(), stdout);
}

void TellClamped(const SettingsChange& change) {
    for (const auto& value : change.clamped) {
        std::fprintf(stderr,
                     "rizconfig: note: the %s was %d on the device, outside what the window "
                     "shows; written as %d\n",
                     value.field->name, value.device, value.written);
    }
}

void TellNotTaken(const SettingsChange& change) {
    for (const auto& value : change.notTaken) {
        std::fprintf(stderr, "rizconfig: the %s did not take: sent %d, read back %d\n",
                     value.field->name, value.sent, value.readBack);
    }
}

void RecordRead(const ShownSettings& after) {
    Record([&after](State& state) {
        return RecordSettings(
            state, SettingsRecordOf(after.waiting, after.reset, after.startMode, after.delay));
    });
}

// The same for a feeder that runs for this device: its heartbeats come every period, and a
// waiting time not more than twice that resets the machine while it is fed.
int CheckAgainstFeeder(int waiting, const std::string& devicePath) {
    const std::optional<FeederInfo> feeder = FeederOfDevice(devicePath);
    if (!feeder || waiting * 1000LL > 2 * feeder->periodMs) return kExitDone;
    const double period = static_cast<double>(feeder->periodMs) / 1000;
    std::fprintf(stderr,
                 "rizconfig: a waiting time of %d s is not more than twice the period of the "
                 "feeder of this device (%g s; pid %d, %s): one late heartbeat would reset the "
                 "machine; give more than %g s, or --force; nothing was sent\n",
                 waiting, period, feeder->pid, feeder->file.c_str(), 2 * period);
    return kExitUsage;
}

// An end signal after the frames went out: the device has changed all the same. What was sent
// and what it holds now are told as an ended `set` tells them, then the run ends by the signal.
int TellCutAfterSending(const SubcommandLine& line, DeviceSession& session,
                        SettingsChange& change) {
    const int signal = session.loop().EndSignal();
    std::fprintf(stderr, "rizconfig: ended by signal %d after the settings went out\n", signal);
    session.loop().ResumeAfterEnd();
    ReadBackSettings(session, change);
    if (change.outcome == SettingsChange::Outcome::Changed ||
        change.outcome == SettingsChange::Outcome::NotTaken) {
        TellClamped(change);
        RecordRead(change.after);
        Print(line, session, change);
        TellNotTaken(change);
    } else {
        const DeviceSettings& w = change.written;
        std::fprintf(stderr,
                     "rizconfig: sent waiting %d s, reset %d s, start mode %d, delay %d s; what "
                     "the device holds now could not be read\n",
                     w.waiting, w.reset, w.startMode, w.delay);
    }
    // Ends the run by the same signal, as the shell expects of an interrupted command.
    ::raise(signal);
    return kEndedBySignal;
}

}  // namespace

int RunSet(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    std::string error;
    const std::optional<WantedSettings> wanted = Check(line, error);
    if (!wanted) return UsageError(error);
    if (wanted->waiting && !line.force) {
        if (const int refused = CheckAgainstTimer(*wanted->waiting)) return refused;
    }

    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    if (wanted->waiting && !line.force) {
        if (const int refused = CheckAgainstFeeder(*wanted->waiting, session.PortPath()))
            return refused;
    }
    SettingsChange change =
        ChangeSettings(session, *wanted, line.force ? ApproveSettings{} : ApproveAgainstBootLoop);
    TellWarnings(change.warnings);
    switch (change.outcome) {
        case SettingsChange::Outcome::Interrupted: {
            const int cut = session.Interrupted();
            if (cut == kEndedBySignal && change.sent)
                return TellCutAfterSending(line, session, change);
            return cut ? cut : kExitNoAnswer;
        }
        case SettingsChange::Outcome::Refused:
            return kExitUsage;
        case SettingsChange::Outcome::Unreadable:
            TellUnreadable(change.unreadable.failure, change.unreadable.raw);
            return kExitNoAnswer;
        case SettingsChange::Outcome::Unchanged:
        case SettingsChange::Outcome::Changed:
        case SettingsChange::Outcome::NotTaken:
            break;
    }
    TellClamped(change);
    RecordRead(change.after);
    Print(line, session, change);
    TellNotTaken(change);
    return change.outcome == SettingsChange::Outcome::NotTaken ? kExitNotTaken : kExitDone;
}
