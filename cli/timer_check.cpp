/*
 * Finds out how far apart the heartbeats of the systemd timer can be. AskHeartbeatTimer first asks
 * systemctl whether the timer is enabled and, only if so, asks for its period and accuracy, which
 * ParseTimeSpan turns into milliseconds. A question that gets no usable answer ends in CannotTell,
 * whose note explains why the check was left out, so callers must look at known before the other
 * fields.
 */
#include "cli/timer_check.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "record/fixed_command.h"

namespace {

constexpr const char* kTimer = "rizconfig-alive.timer";

CommandAnswer RunSystemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "systemctl");
    return RunFixedCommand(arguments);
}

// Drops the line end of systemctl's answer: "enabled\n" gives "enabled". Blank or empty text gives
// an empty string.
std::string FirstWord(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    return text.substr(start, end - start);
}

// Starts from a fresh HeartbeatTimer, so known and enabled are both false here, even when the
// timer was already found enabled.
HeartbeatTimer CannotTell(const std::string& why) {
    HeartbeatTimer timer;
    timer.note = why + "; the waiting time was not checked against " + kTimer;
    return timer;
}

}  // namespace

// Adds up pairs of number and unit: "1min 30s" is 1 * 60000 + 30 * 1000 = 90000 ms. One part that
// does not read refuses the whole text, so "infinity" gives nothing.
std::optional<std::chrono::milliseconds> ParseTimeSpan(const std::string& text) {
    struct Unit {
        const char* name;
        double ms;
    };
    static const Unit kUnits[] = {
        {"us", 0.001},   {"usec", 0.001},   {"ms", 1},          {"msec", 1},
        {"s", 1000},     {"sec", 1000},     {"second", 1000},   {"seconds", 1000},
        {"m", 60000},    {"min", 60000},    {"minute", 60000},  {"minutes", 60000},
        {"h", 3600000},  {"hr", 3600000},   {"hour", 3600000},  {"hours", 3600000},
        {"d", 86400000}, {"day", 86400000}, {"days", 86400000}, {"w", 604800000},
    };
    double total = 0;
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t numberEnd = i;
        while (
            numberEnd < text.size() &&
            (std::isdigit(static_cast<unsigned char>(text[numberEnd])) || text[numberEnd] == '.'))
            ++numberEnd;
        if (numberEnd == i) return std::nullopt;
        const double number = std::strtod(text.substr(i, numberEnd - i).c_str(), nullptr);
        std::size_t unitEnd = numberEnd;
        while (unitEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[unitEnd])))
            ++unitEnd;
        const std::string unit = text.substr(numberEnd, unitEnd - numberEnd);
        // Zero stands for a unit not found yet; no entry of the table has that factor, so it can
        // serve as the mark after the search.
        double factor = unit.empty() ? 1000 : 0;  // a bare number is seconds
        for (const Unit& u : kUnits) {
            if (unit == u.name) factor = u.ms;
        }
        if (factor == 0) return std::nullopt;
        total += number * factor;
        any = true;
        i = unitEnd;
    }
    // Empty or blank text is no time span, rather than one of zero length.
    if (!any) return std::nullopt;
    // The cast drops fractions of a millisecond: "1500us" is 1.5 and gives 1 ms.
    return std::chrono::milliseconds(static_cast<long long>(total));
}

HeartbeatTimer AskHeartbeatTimer() {
    const CommandAnswer enabled = RunSystemctl({"is-enabled", kTimer});
    if (!enabled.ran) return CannotTell("systemctl is not there to ask");
    // The word decides, not the exit status, because is-enabled also exits with a failure status
    // for a timer that is merely disabled.
    const std::string state = FirstWord(enabled.out);
    HeartbeatTimer timer;
    timer.known = true;
    timer.enabled = state == "enabled" || state == "enabled-runtime";
    // Known but not enabled is a full answer; period, every and accuracy stay empty.
    if (!timer.enabled) return timer;

    // TimersMonotonic={ OnUnitActiveUSec=30s ; next_elapse=... }
    // AccuracyUSec=1s
    const CommandAnswer shown =
        RunSystemctl({"show", "-p", "TimersMonotonic", "-p", "AccuracyUSec", kTimer});
    if (!shown.ran || shown.status != 0) return CannotTell("systemd is not running here");
    const std::string key = "OnUnitActiveUSec=";
    const auto at = shown.out.find(key);
    if (at == std::string::npos) return CannotTell(std::string(kTimer) + " has no OnUnitActiveSec");
    const auto start = at + key.size();
    // From "30s ; next_elapse=..." this cuts "30s ", and the parser skips the blank. With no end
    // mark found, substr simply runs to the end of the text.
    const auto end = shown.out.find_first_of(";}\n", start);
    const auto every = ParseTimeSpan(shown.out.substr(start, end - start));
    if (!every) return CannotTell("the period of " + std::string(kTimer) + " did not read");
    // systemd starts each run up to AccuracySec after it is due, and the timer counts the next
    // run from that start: the runs come every OnUnitActiveSec plus AccuracySec at worst.
    const std::string accuracyKey = "AccuracyUSec=";
    const auto accuracyAt = shown.out.find(accuracyKey);
    if (accuracyAt == std::string::npos)
        return CannotTell(std::string(kTimer) + " has no AccuracySec");
    const auto accuracyStart = accuracyAt + accuracyKey.size();
    const auto accuracy = ParseTimeSpan(
        shown.out.substr(accuracyStart, shown.out.find('\n', accuracyStart) - accuracyStart));
    if (!accuracy) return CannotTell("the accuracy of " + std::string(kTimer) + " did not read");
    // With a period of 30s and an accuracy of 1s this is 31000 ms.
    timer.period = *every + *accuracy;
    timer.every = every;
    timer.accuracy = accuracy;
    return timer;
}
