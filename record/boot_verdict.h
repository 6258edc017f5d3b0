// How a boot ended, judged from what the state record saw of it and from the last entry of that
// boot's journal, with what the verdict rests on. From the first that holds:
//
//   own-reboot                the feeder asked for this reboot after a check failed
//   clean                     the last stop was the shutdown's (`stop --reason shutdown`) and
//                             nothing armed the device after it; or the shutdown was
//                             recorded (the device kept armed through it) and no heartbeat
//                             or start came after it
//   device-reset-after-check  a check failed into the action `reset`: feeding stopped and the
//                             device ended the boot
//   unknown                   the device was stopped (for another reason) and stayed so
//   feeder-stopped-armed      a feeder ended on purpose and left the device armed (its file
//                             said on_stop = "keep" or shutdown = "keep"), and nothing fed it
//                             after
//   hang                      heartbeats stopped well before the journal did: the machine (or
//                             its feeder) hung while it still logged, and the device reset it
//   fed-to-end                heartbeats went on to the journal's end: power lost, or the
//                             device reset a machine that was fed
//   unknown                   no heartbeat recorded, or no journal to tell a hang from a power
//                             loss (the evidence says which)
//
// Heartbeats are recorded once a minute, so "went on to the end" allows that much and a
// heartbeat period besides (kFedToEndSlack).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "record/state.h"

inline constexpr StateTime kFedToEndSlack = 90;

// The last entry of a boot's journal, or why there is none to read.
struct JournalEnd {
    std::optional<StateTime> lastEntry;
    std::string unavailable;  // why not, when lastEntry is empty
};
using JournalLookup = std::function<JournalEnd(const std::string& bootId)>;

EndingRecord JudgeBoot(const BootRecord& boot, const JournalEnd& journal);

// Judges every boot of the record other than the current one that has no verdict yet, asking
// `journal` for each, and counts the resets (every ending but clean) with the time the machine
// came back from the last of them. True when the record changed.
bool JudgeEndedBoots(State& state, const JournalLookup& journal);

// The journal is slow to ask (seconds a boot), and the record's lock is never held that long: the
// ends of the boots that wait for a verdict are read first, from a copy of the record, and the
// boots are then judged under the lock from what was read (a boot that was not read waits).
using JournalEnds = std::map<std::string, JournalEnd>;
JournalEnds ReadJournalEnds(const State& state, const JournalLookup& journal);
bool JudgeEndedBoots(State& state, const JournalEnds& read);
