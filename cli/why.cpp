// why: how each of the last boots ended, newest first, with what the verdict rests on; from the
// state record and each boot's journal. Touches no device.
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/device_report.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "record/boot_verdict.h"
#include "record/journal_end.h"
#include "record/state_times.h"

namespace {

using Json = nlohmann::ordered_json;

// An unknown time becomes a JSON null, so the key stays in the record.
Json TimeOrNull(const std::optional<StateTime>& at) {
    return at ? Json(IsoTime(*at)) : Json(nullptr);
}

// The check a verdict names: the feeder's reboot, or the check that failed into its action.
const CheckRecord* CheckOf(const BootRecord& boot) {
    // The feeder's own reboot goes before a failed check when the boot has both. The pointer leads
    // into boot and must not outlive it.
    if (boot.ownReboot) return &*boot.ownReboot;
    if (boot.checkFailed) return &*boot.checkFailed;
    return nullptr;
}

Json StopsJson(const BootRecord& boot) {
    // Made an array at once, so that a boot without stops gives [] and not null.
    Json stops = Json::array();
    for (const StoppedRecord& stop : boot.stops)
        stops.push_back(Json{{"at", IsoTime(stop.at)}, {"reason", stop.reason}});
    return stops;
}

// The boot must have an ending, which is dereferenced unchecked; RunWhy skips boots without one.
// The check and action are null when no check is named.
Json BootJson(const BootRecord& boot) {
    const CheckRecord* check = CheckOf(boot);
    return Json{{"boot_id", boot.bootId},
                {"started", IsoTime(boot.started)},
                {"ended", TimeOrNull(boot.ending->ended)},
                {"ending", boot.ending->ending},
                {"check", check ? Json(check->check) : Json(nullptr)},
                {"action", check ? Json(check->action) : Json(nullptr)},
                {"last_heartbeat", TimeOrNull(boot.lastHeartbeat)},
                {"evidence", boot.ending->evidence},
                {"stops", StopsJson(boot)}};
}

// "2026-12-16 18:02 (maintenance), 18:05 (feeder stopped)": each stop of the boot.
std::string StopsText(const BootRecord& boot) {
    std::string text;
    std::string lastDay;
    for (const StoppedRecord& stop : boot.stops) {
        const std::string at = DayAndTime(stop.at);
        // Counts on DayAndTime giving a day of ten characters, one separator, then the time. The
        // day is left out only when it equals that of the stop just before, so a stop on a new day
        // shows its date again.
        const std::string day = at.substr(0, 10);
        text += (text.empty() ? "" : ", ") + (day == lastDay ? at.substr(11) : at) + " (" +
                (stop.reason.empty() ? "no reason given" : stop.reason) + ")";
        lastDay = day;
    }
    return text;
}

// Needs a boot with an ending, as BootJson does.
std::string BootText(const BootRecord& boot) {
    // The start in parentheses: a colon right after it would read as a time cut short.
    std::string text = "Boot " + boot.bootId + " (started " + DayAndTime(boot.started) + "):\n  " +
                       EndingText(*boot.ending) + "\n";
    for (const std::string& evidence : boot.ending->evidence)
        text += "    - " + evidence + "\n";
    if (!boot.stops.empty()) text += "    - stops: " + StopsText(boot) + "\n";
    return text;
}

// Without --boots the answer is the number of boots the record keeps. On a bad value it returns
// nothing and fills error.
std::optional<int> BootsWanted(const SubcommandLine& line, std::string& error) {
    if (!line.boots) return static_cast<int>(kBootsKept);
    int count = 0;
    const std::string& text = *line.boots;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The number must use up the whole text: "5" passes, "5x" stops early, "0" is below 1, and
    // "+5" or a number too large for an int fails in from_chars.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || count < 1) {
        error = "--boots: '" + text + "' is not a whole number from 1";
        return std::nullopt;
    }
    return count;
}

}  // namespace

int RunWhy(const SubcommandLine& line, const std::optional<PinnedDevice>&) {
    std::string error;
    const std::optional<int> wanted = BootsWanted(line, error);
    if (!wanted) return UsageError(error);

    const LoadedState loaded = LoadState();
    // A record that is merely missing gives no warning here; the run goes on with the state that
    // LoadState returned.
    if (loaded.torn)
        std::fprintf(stderr, "rizconfig: warning: the record %s did not read (%s): no record\n",
                     StatePath().c_str(), loaded.error.c_str());
    else if (!loaded.missing && !loaded.error.empty())
        std::fprintf(stderr, "rizconfig: warning: the record %s cannot be read: %s\n",
                     StatePath().c_str(), loaded.error.c_str());
    State state = loaded.state;
    // The journal ends are collected first and the update then judges from them, working on the
    // state UpdateState hands it rather than the copy loaded above. After a failed load only the
    // local copy is judged and UpdateState is not called.
    if (!loaded.torn && loaded.error.empty()) {
        const JournalEnds ends = ReadJournalEnds(state, LastJournalEntry);
        state = UpdateState([&ends](State& s) { return JudgeEndedBoots(s, ends); });
    } else {
        JudgeEndedBoots(state, LastJournalEntry);
    }

    const std::string current = CurrentBootId();
    Json list = Json::array();
    std::string text;
    int shown = 0;
    // Runs from the back of the list to show the newest first. The current boot and boots without
    // an ending are skipped before the count, so --boots 2 still shows two ended boots if there
    // are that many.
    for (auto boot = state.boots.rbegin(); boot != state.boots.rend() && shown < *wanted; ++boot) {
        if (boot->bootId == current || !boot->ending) continue;
        list.push_back(BootJson(*boot));
        text += BootText(*boot);
        ++shown;
    }
    if (line.json) {
        // The replace handler puts a substitute character for bytes that are not valid UTF-8; the
        // default handler would throw on them.
        std::printf("%s\n", list.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return kExitDone;
    }
    // JSON output has already returned, so the notes on the current boot are in the text form
    // only.
    if (const std::optional<HoldRecord> hold = HoldAt(state, Now()))
        std::printf("This boot: the device is %s\n", HeldUntilText(*hold).c_str());
    if (const BootRecord* boot = FindCurrentBoot(state); boot && !boot->stops.empty())
        std::printf("This boot: stops: %s\n", StopsText(*boot).c_str());
    if (shown == 0) std::printf("No earlier boot is recorded in %s.\n", StatePath().c_str());
    std::fputs(text.c_str(), stdout);
    return kExitDone;
}
