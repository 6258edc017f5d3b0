/*
 * Decides how each ended boot came to its end and writes that verdict into the state record, with
 * the reset counters that follow from it. JudgeBoot tests the recorded events from the most
 * telling to the least and falls back on comparing the last heartbeat with the journal's end.
 * JudgeBoots applies it to the boots still waiting and updates the totals. The public functions
 * differ in where the journal's end comes from: asked for during the judging, or read beforehand
 * into a map by ReadJournalEnds and looked up there.
 */
#include "record/boot_verdict.h"

#include "record/state_times.h"

namespace {

// The end time is left empty here, since JudgeBoot fills it in from the journal whichever branch
// gave the verdict.
EndingRecord Ending(const char* ending, std::string summary, std::vector<std::string> evidence) {
    return EndingRecord{ending, std::move(summary), std::nullopt, std::move(evidence)};
}

std::string Quoted(const std::string& check) {
    return "`" + check + "`";
}

// "the device", with its name when the record has it (a machine may have several boards).
std::string TheDevice(const std::string& device) {
    return device.empty() ? "the device" : "the device " + device;
}

// " (feeder of DEVICE)" for a check whose feeder's device is known.
std::string OfFeeder(const CheckRecord& check) {
    return check.device.empty() ? "" : " (feeder of " + check.device + ")";
}

// A stop that nothing undid: no start and no heartbeat after it.
bool StoppedToTheEnd(const BootRecord& boot) {
    // The comparisons below are strict: a start or heartbeat recorded at the same time as the stop
    // does not undo it.
    if (!boot.stopped) return false;
    const StateTime at = boot.stopped->at;
    return !(boot.armed && *boot.armed > at) && !(boot.lastHeartbeat && *boot.lastHeartbeat > at);
}

// A deliberate shutdown that nothing undid: no start and no heartbeat after it.
bool ShutDownToTheEnd(const BootRecord& boot) {
    if (!boot.shutdown) return false;
    const StateTime at = boot.shutdown->at;
    return !(boot.armed && *boot.armed > at) && !(boot.lastHeartbeat && *boot.lastHeartbeat > at);
}

// The last resort of JudgeBoot, when no recorded event explains the end. It needs both a heartbeat
// and a journal entry; with either one absent the verdict is unknown and the evidence says which.
EndingRecord FromHeartbeats(const BootRecord& boot, const JournalEnd& journal) {
    if (!boot.lastHeartbeat)
        return Ending("unknown", "unknown", {"no heartbeat was recorded in that boot"});
    const StateTime last = *boot.lastHeartbeat;
    const std::string heartbeats = "last heartbeat recorded at " + DayAndTime(last) +
                                   " (heartbeats are recorded once a minute)";
    if (!journal.lastEntry)
        return Ending(
            "unknown", "unknown",
            {heartbeats, "the journal of that boot is not available (" + journal.unavailable +
                             "): a hang cannot be told from a power loss"});
    const StateTime gap = *journal.lastEntry - last;
    const std::string journalLine = "the journal's last entry is at " +
                                    DayAndTime(*journal.lastEntry) + ", " + std::to_string(gap) +
                                    " s after the last heartbeat recorded";
    // The slack itself still counts as fed: with the last heartbeat at 1000, a journal ending at
    // 1090 gives fed-to-end and one ending at 1091 gives hang.
    if (gap > kFedToEndSlack)
        return Ending("hang",
                      "heartbeats stopped at " + ClockTime(last) +
                          " with no check failing: the machine hung, or its feeder died",
                      {heartbeats, journalLine});
    return Ending("fed-to-end",
                  "power lost or device reset while fed (heartbeats went on to the end)",
                  {heartbeats, journalLine});
}

}  // namespace

// The order of the branches is the rule: several events can be recorded for one boot, and the
// first match wins. Moving a branch changes the verdicts of such boots.
EndingRecord JudgeBoot(const BootRecord& boot, const JournalEnd& journal) {
    EndingRecord verdict;
    // Tested before the clean endings, because a reboot asked by a check may also record a stop
    // for the shutdown, and would then pass as clean and not be counted.
    if (boot.ownReboot) {
        verdict = Ending("own-reboot", "reboot asked by check " + Quoted(boot.ownReboot->check),
                         {"check " + Quoted(boot.ownReboot->check) + OfFeeder(*boot.ownReboot) +
                          " failed at " + DayAndTime(boot.ownReboot->at) + " (action reboot)"});
    } else if (StoppedToTheEnd(boot) && boot.stopped->reason == "shutdown") {
        verdict = Ending("clean", "clean shutdown",
                         {TheDevice(boot.stopped->device) + " was stopped for the shutdown at " +
                          DayAndTime(boot.stopped->at)});
    } else if (ShutDownToTheEnd(boot)) {
        // A shutdown that left the device armed, or whose stop never got to it, is still clean;
        // only the evidence differs. An earlier stop is named only when keptArmedBy is set, as the
        // empty case is taken first.
        const ShutdownRecord& shutdown = *boot.shutdown;
        std::string how;
        if (shutdown.keptArmedBy.empty())
            how = "its stop did not reach the device";
        else if (StoppedToTheEnd(boot))
            how = TheDevice(boot.stopped->device) + " had been stopped at " +
                  DayAndTime(boot.stopped->at) +
                  (boot.stopped->reason.empty() ? "" : " (" + boot.stopped->reason + ")");
        else
            how = "the device was left armed (" + shutdown.keptArmedBy + ")";
        verdict = Ending("clean", "clean shutdown",
                         {"the shutdown began at " + DayAndTime(shutdown.at) + "; " + how});
    } else if (boot.checkFailed && boot.checkFailed->action == "reset") {
        const CheckRecord& c = *boot.checkFailed;
        verdict = Ending("device-reset-after-check",
                         "reset by the device after check " + Quoted(c.check) + " failed at " +
                             ClockTime(c.at) + " (action reset)",
                         {"check " + Quoted(c.check) + OfFeeder(c) + " failed at " +
                          DayAndTime(c.at) + "; feeding stopped"});
        if (boot.lastHeartbeat)
            verdict.evidence.push_back("last heartbeat recorded at " +
                                       DayAndTime(*boot.lastHeartbeat));
    } else if (StoppedToTheEnd(boot)) {
        // Stops made for the shutdown were taken by the first clean branch, so the reason here is
        // another one or empty.
        const std::string reason =
            boot.stopped->reason.empty() ? "" : " (" + boot.stopped->reason + ")";
        verdict = Ending(
            "unknown", "unknown",
            {TheDevice(boot.stopped->device) + " was stopped at " + DayAndTime(boot.stopped->at) +
             reason + " and not armed again: it did not end that boot"});
    } else if (boot.feederKeptArmed &&
               !(boot.lastHeartbeat && *boot.lastHeartbeat > boot.feederKeptArmed->at)) {
        // A heartbeat later than the feeder's end means something fed the device again, and such a
        // boot goes to FromHeartbeats instead.
        const FeederEndRecord& end = *boot.feederKeptArmed;
        verdict =
            Ending("feeder-stopped-armed",
                   "reset by the device after its feeder was stopped at " + ClockTime(end.at) +
                       " leaving it armed (" + end.keptBy + ")",
                   {"the feeder was stopped at " + DayAndTime(end.at) +
                    " and left the device armed (" + end.keptBy + "); no heartbeat came after it"});
    } else {
        verdict = FromHeartbeats(boot, journal);
    }
    verdict.ended = journal.lastEntry;
    // Verdicts reached without the journal say that it was missing. Unknown ones are left out, as
    // FromHeartbeats already gives the reason when the lack of a journal is what made it unknown.
    if (!journal.lastEntry && verdict.ending != "unknown")
        verdict.evidence.push_back("the journal of that boot is not available (" +
                                   journal.unavailable + ")");
    return verdict;
}

namespace {

// The running boot has not ended, and a boot with a verdict is not judged again, which also keeps
// it from being counted twice in the totals.
bool WaitsForVerdict(const BootRecord& boot, const std::string& current) {
    return boot.bootId != current && !boot.ending;
}

// Judges each boot that waits for a verdict and whose journal's end `journal` gives.
bool JudgeBoots(State& state,
                const std::function<std::optional<JournalEnd>(const std::string&)>& journal) {
    const std::string current = CurrentBootId();
    bool changed = false;
    for (std::size_t i = 0; i < state.boots.size(); ++i) {
        BootRecord& boot = state.boots[i];
        if (!WaitsForVerdict(boot, current)) continue;
        // No value leaves the boot waiting for a later call. That is not the same as a JournalEnd
        // without an entry, which is judged at once and for good.
        const std::optional<JournalEnd> end = journal(boot.bootId);
        if (!end) continue;
        boot.ending = JudgeBoot(boot, *end);
        // Set before the clean test, since a clean verdict changes the record too, though it moves
        // no counter.
        changed = true;
        if (boot.ending->ending == "clean") continue;
        ++state.resetsTotal[boot.ending->ending];
        // The machine came back when the next recorded boot started. With no later record, it is
        // the start of the running boot: at time 10000 with an uptime of 250 s, that is 9750.
        const StateTime back = i + 1 < state.boots.size()
                                   ? state.boots[i + 1].started
                                   : Now() - static_cast<StateTime>(CurrentUptime());
        // Moves forward only, so a boot judged late, after newer ones, cannot set the time back.
        if (!state.lastReset || back > *state.lastReset) state.lastReset = back;
    }
    return changed;
}

}  // namespace

// The lookup runs in the middle of the judging, once for each waiting boot, and its answer is
// always taken, so no boot is left waiting.
bool JudgeEndedBoots(State& state, const JournalLookup& journal) {
    return JudgeBoots(state, [&journal](const std::string& id) { return journal(id); });
}

// Changes nothing in the state. It picks boots by the same test as the judging, so what is read is
// what the later call will ask for.
JournalEnds ReadJournalEnds(const State& state, const JournalLookup& journal) {
    const std::string current = CurrentBootId();
    JournalEnds ends;
    for (const BootRecord& boot : state.boots)
        if (WaitsForVerdict(boot, current)) ends[boot.bootId] = journal(boot.bootId);
    return ends;
}

bool JudgeEndedBoots(State& state, const JournalEnds& read) {
    return JudgeBoots(state, [&read](const std::string& id) -> std::optional<JournalEnd> {
        const auto found = read.find(id);
        // Happens when a boot began to wait after the ends were read, for instance one added to
        // the record in between.
        if (found == read.end()) return std::nullopt;
        return found->second;
    });
}
