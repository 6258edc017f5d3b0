/*
 * One table serves both directions, so a word written by DoingName reads back through DoingOf as
 * the same state.
 */
#include "record/feeder_claim.h"

namespace {

struct DoingWord {
    FeederInfo::Doing doing;
    const char* name;
};
constexpr DoingWord kDoings[] = {
    {FeederInfo::Doing::Waiting, "waiting"},
    {FeederInfo::Doing::Feeding, "feeding"},
    {FeederInfo::Doing::StoppedByCheck, "stopped-by-check"},
    {FeederInfo::Doing::Paused, "paused"},
    {FeederInfo::Doing::Held, "held"},
    {FeederInfo::Doing::Rebooting, "rebooting"},
};

}  // namespace

const char* DoingName(FeederInfo::Doing doing) {
    for (const DoingWord& word : kDoings)
        if (doing == word.doing) return word.name;
    return "waiting";
}

FeederInfo::Doing DoingOf(const std::string& name) {
    for (const DoingWord& word : kDoings)
        if (name == word.name) return word.doing;
    // A word not in the table reads as waiting, so it does not spoil the rest of a description.
    return FeederInfo::Doing::Waiting;
}
