// set: the window's "Write config" for scripts and configuration management. Every value is
// checked before anything opens; the device's own values are read first and stand for the
// fields not given; nothing is sent when nothing differs; what was sent is read back.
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
#include "feed/boot_loop_guard.h"
#include "operations/device_session.h"
#include "operations/settings_change.h"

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
    const double period = static_cast<double>(timer.period->count()) / 1000;
    std::fprintf(stderr,
                 "rizconfig: a waiting time of %d s is not more than twice the period of the "
                 "enabled rizconfig-alive.timer (%g s): one late heartbeat would reset the "
                 "machine; give more than %g s, or --force\n",
                 waiting, period, 2 * period);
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
    const SettingsChange change =
        ChangeSettings(session, *wanted, line.force ? ApproveSettings{} : ApproveAgainstBootLoop);
    TellWarnings(change.warnings);
    switch (change.outcome) {
        case SettingsChange::Outcome::Interrupted: {
            const int cut = session.Interrupted();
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
    const ShownSettings& after = change.after;
    Record([&after](State& state) {
        return RecordSettings(
            state, SettingsRecordOf(after.waiting, after.reset, after.startMode, after.delay));
    });
    Print(line, session, change);
    TellNotTaken(change);
    return change.outcome == SettingsChange::Outcome::NotTaken ? kExitNotTaken : kExitDone;
}
