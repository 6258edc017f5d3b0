// The state record's part of `show`: the last boot's end, a hold, the resets counted; and the
// settings just read, recorded.
#include <cstdio>

#include "cli/device_report.h"
#include "cli/records.h"
#include "record/boot_verdict.h"
#include "record/journal_end.h"
#include "record/state_times.h"

// An ending without a known time gives the summary alone, with no empty brackets after it.
std::string EndingText(const EndingRecord& ending) {
    if (!ending.ended) return ending.summary;
    return ending.summary + " (ended " + DayAndTime(*ending.ended) + ")";
}

namespace {

// "18:02" today, "2026-12-15 18:02" another day.
std::string When(StateTime at) {
    const std::string day = DayAndTime(at);
    // The first ten characters of DayAndTime are the date, so equal prefixes mean the same day and
    // the clock time is enough.
    return day.substr(0, 10) == DayAndTime(Now()).substr(0, 10) ? ClockTime(at) : day;
}

// %g drops trailing zeros, so 10000 ms reads "10 s" and 2500 ms reads "2.5 s".
std::string SecondsOf(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000);
    return text;
}

}  // namespace

// Each state uses only the fields that belong to it: why is a check's name in one case and a
// stop's reason in another. Rebooting leaves the switch for the last return.
std::string FeederText(const FeederInfo& f) {
    const std::string whose = " (" + f.file + ", pid " + std::to_string(f.pid) + ")";
    switch (f.doing) {
        case FeederInfo::Doing::Waiting:
            return "waiting for the device, to feed every " + SecondsOf(f.periodMs) + whose;
        case FeederInfo::Doing::Feeding:
            return "feeding every " + SecondsOf(f.periodMs) + " with " + f.file + " (pid " +
                   std::to_string(f.pid) + ")";
        case FeederInfo::Doing::StoppedByCheck:
            return "feeding stopped by check " + f.why + " since " + When(f.since) + whose +
                   ": the device resets the machine after its waiting time";
        case FeederInfo::Doing::Paused:
            return "paused by a stop (" + (f.why.empty() ? "no reason given" : f.why) + ") since " +
                   When(f.since) + whose + " until rizconfig start";
        case FeederInfo::Doing::Held:
            return "paused: held until " + When(f.until) + whose;
        case FeederInfo::Doing::Rebooting:
            break;
    }
    return "feeding stopped since " + When(f.since) + ": it asked for a reboot" + whose;
}

// Fills the report from the state as it stands after the update, so an ending judged in this very
// run is already shown. report.path must be set before the call, since the feeder is looked up by
// it.
State AddMachineRecord(DeviceReport& report, const std::optional<SettingsRecord>& settings) {
    const LoadedState loaded = LoadState();
    // A missing or torn record goes on to the update below. Another read error returns here,
    // before anything is written, and leaves the hold, reset and feeder fields as the caller set
    // them.
    if (!loaded.missing && !loaded.torn && !loaded.error.empty()) {
        report.lastBootText = "not known (" + StatePath() + ": " + loaded.error + ")";
        return loaded.state;
    }
    std::string error;
    // Read before UpdateState, so that the record's lock is not held while the journal is
    // searched.
    const JournalEnds ends = ReadJournalEnds(loaded.state, LastJournalEntry);
    const State state = UpdateState(
        [&settings, &ends](State& s) {
            bool changed = JudgeEndedBoots(s, ends);
            // RecordSettings stands left of the ||: the other way round, a boot judged just before
            // would short-circuit it and the settings would not be recorded.
            if (settings) changed = RecordSettings(s, *settings) || changed;
            return changed;
        },
        &error);
    const std::string current = CurrentBootId();
    // Walked from the back of the list: the first boot that is not the running one and has an
    // ending is taken, and boots without one are passed over.
    for (auto boot = state.boots.rbegin(); boot != state.boots.rend(); ++boot) {
        if (boot->bootId == current || !boot->ending) continue;
        report.lastBoot = boot->ending;
        break;
    }
    report.lastBootText = report.lastBoot ? EndingText(*report.lastBoot)
                          : loaded.torn
                              ? "no record (the record did not read: " + loaded.error + ")"
                              : "no record of an earlier boot";
    if (const std::optional<HoldRecord> hold = HoldAt(state, Now())) {
        report.heldUntil = hold->until;
        report.heldText = HeldUntilText(*hold);
    }
    report.resetsTotal = state.resetsTotal;
    report.lastReset = state.lastReset;
    report.feeder = FeederOfDevice(report.path);
    if (report.feeder) report.feederText = FeederText(*report.feeder);
    return state;
}
