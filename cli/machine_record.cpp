// The state record's part of `show`: the last boot's end, a hold, the resets counted; and the
// settings just read, recorded.
#include "cli/device_report.h"
#include "cli/records.h"
#include "feed/boot_verdict.h"
#include "feed/journal_end.h"
#include "feed/state_times.h"

std::string EndingText(const EndingRecord& ending) {
    if (!ending.ended) return ending.summary;
    return ending.summary + " (ended " + DayAndTime(*ending.ended) + ")";
}

State AddMachineRecord(DeviceReport& report, const std::optional<SettingsRecord>& settings) {
    const LoadedState loaded = LoadState();
    if (!loaded.missing && !loaded.torn && !loaded.error.empty()) {
        report.lastBootText = "not known (" + StatePath() + ": " + loaded.error + ")";
        return loaded.state;
    }
    std::string error;
    const State state = UpdateState(
        [&settings](State& s) {
            bool changed = JudgeEndedBoots(s, LastJournalEntry);
            if (settings) changed = RecordSettings(s, *settings) || changed;
            return changed;
        },
        &error);
    const std::string current = CurrentBootId();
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
    return state;
}
