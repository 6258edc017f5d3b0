// set: the window's "Write config" for scripts and configuration management. Every value is
// checked before anything opens; the device's own values are read first and stand for the
// fields not given; nothing is sent when nothing differs; what was sent is read back.
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/device_reads.h"
#include "cli/device_report.h"
#include "cli/device_session.h"
#include "cli/subcommands.h"
#include "cli/timer_check.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/exchanges.h"

namespace {

struct Wanted {
    std::optional<int> waiting, reset, mode, delay;
};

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

std::optional<Wanted> Check(const SubcommandLine& line, std::string& error) {
    Wanted wanted;
    wanted.waiting = Seconds("--waiting", line.waiting, error);
    wanted.reset = Seconds("--reset", line.reset, error);
    wanted.delay = Seconds("--delay", line.delay, error);
    if (line.mode) {
        if (*line.mode == "autostart")
            wanted.mode = kStartModeAutostart;
        else if (*line.mode == "delayed")
            wanted.mode = kStartModeDelayed;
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

ShownSettings Merged(const ShownSettings& device, const Wanted& wanted) {
    ShownSettings merged = device;
    merged.waiting = wanted.waiting.value_or(device.waiting);
    merged.reset = wanted.reset.value_or(device.reset);
    merged.delay = wanted.delay.value_or(device.delay);
    merged.startMode = wanted.mode.value_or(device.startMode);
    return merged;
}

struct Field {
    const char* key;   // as in show --json
    const char* name;  // as the window labels it
    int ShownSettings::*value;
};
constexpr Field kFields[] = {
    {"waiting", "waiting time", &ShownSettings::waiting},
    {"reset", "reset time", &ShownSettings::reset},
    {"start_mode", "start mode", &ShownSettings::startMode},
    {"delay", "delayed-start seconds", &ShownSettings::delay},
};

nlohmann::ordered_json AsJson(const ShownSettings& s) {
    nlohmann::ordered_json object;
    for (const Field& f : kFields)
        object[f.key] = s.*f.value;
    return object;
}

void Print(const SubcommandLine& line, const ShownSettings& before, const ShownSettings& after,
           bool changed, const std::vector<const Field*>& notTaken) {
    if (line.json) {
        nlohmann::ordered_json result = {
            {"changed", changed}, {"before", AsJson(before)}, {"after", AsJson(after)}};
        if (!notTaken.empty()) {
            result["not_taken"] = nlohmann::ordered_json::array();
            for (const Field* f : notTaken)
                result["not_taken"].push_back(f->key);
        }
        std::printf("%s\n", result.dump(2).c_str());
        return;
    }
    std::fputs(changed ? "changed\n" : "unchanged\n", stdout);
    std::fputs(SettingsText(after).c_str(), stdout);
}

int ReadOrTell(ExchangeGate& gate, ShownSettings& into) {
    const SettingsRead read = ReadSettings(gate);
    if (!read.settings) {
        TellUnreadable(read.failure, read.raw);
        return kExitNoAnswer;
    }
    TellWarnings(read.warnings);
    into = *read.settings;
    return kExitDone;
}

}  // namespace

int RunSet(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    std::string error;
    const std::optional<Wanted> wanted = Check(line, error);
    if (!wanted) return UsageError(error);
    if (wanted->waiting && !line.force) {
        if (const int refused = CheckAgainstTimer(*wanted->waiting)) return refused;
    }

    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    ShownSettings before;
    if (const int status = ReadOrTell(session.gate(), before)) return status;
    const ShownSettings merged = Merged(before, *wanted);
    std::vector<const Field*> differing;
    for (const Field& f : kFields) {
        if (merged.*f.value != before.*f.value) differing.push_back(&f);
    }
    if (differing.empty()) {
        Print(line, before, before, false, {});
        return kExitDone;
    }

    WriteSettings(session.gate(), [&merged] {
        return DeviceSettings{merged.startMode, merged.delay, merged.waiting, merged.reset};
    });
    if (!session.loop().IdleFor(std::chrono::milliseconds(0))) return kEndedBySignal;
    ShownSettings after;
    if (const int status = ReadOrTell(session.gate(), after)) return status;
    std::vector<const Field*> notTaken;
    for (const Field& f : kFields) {
        if (after.*f.value != merged.*f.value) notTaken.push_back(&f);
    }
    Print(line, before, after, true, notTaken);
    if (notTaken.empty()) return kExitDone;
    for (const Field* f : notTaken) {
        std::fprintf(stderr, "rizconfig: the %s did not take: sent %d, read back %d\n", f->name,
                     merged.*f->value, after.*f->value);
    }
    return kExitNotTaken;
}
