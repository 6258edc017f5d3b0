/*
 * Asks journalctl for one JSON line about a boot and turns its timestamp into seconds. Whatever
 * stands in the way (a bad id, a command that did not run or that failed, no output, output that
 * does not parse) comes back as the reason in unavailable.
 */
#include "record/journal_end.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "record/fixed_command.h"

namespace {

// The id as journalctl takes it: 32 hexadecimal digits; empty when it is not one.
std::string JournalBootId(const std::string& bootId) {
    // A UUID of 36 characters loses its four dashes and leaves 32 digits.
    std::string digits;
    for (const char c : bootId) {
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digits.size() == 32 ? digits : std::string();
}

JournalEnd Unavailable(std::string why) {
    JournalEnd end;
    end.unavailable = std::move(why);
    return end;
}

}  // namespace

JournalEnd LastJournalEntry(const std::string& bootId) {
    const std::string id = JournalBootId(bootId);
    if (id.empty()) return Unavailable("the boot id in the record is not one");
    const CommandAnswer answer = RunFixedCommand(
        {"journalctl", "--boot=" + id, "--lines=1", "--output=json", "--no-pager", "--quiet"});
    if (!answer.ran) return Unavailable("journalctl could not be run");
    if (answer.status != 0) {
        const std::string said = FirstLineOf(answer.err);
        return Unavailable(said.empty() ? "journalctl ended with " + std::to_string(answer.status)
                                        : "journalctl: " + said);
    }
    const std::string line = FirstLineOf(answer.out);
    if (line.empty()) return Unavailable("the journal holds no entry of that boot");
    try {
        const nlohmann::json entry = nlohmann::json::parse(line);
        // The timestamp is a string of microseconds: 1700000000123456 gives 1700000000, the
        // fraction cut off. std::stoll throws standard exceptions and not JSON ones, hence the
        // wider catch.
        const std::string micros = entry.at("__REALTIME_TIMESTAMP").get<std::string>();
        JournalEnd end;
        end.lastEntry = static_cast<StateTime>(std::stoll(micros) / 1000000);
        return end;
    } catch (const std::exception&) {
        return Unavailable("journalctl's answer did not read");
    }
}
