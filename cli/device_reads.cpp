/*
 * Sends one query through the gate and turns the reply into a struct that carries its own failure
 * or warnings; nothing is printed until a caller hands those to the Tell functions. Both reads
 * take the same steps (query, raw reply, parse, shown value) and return early with what they have
 * gathered so far.
 */
#include "cli/device_reads.h"

#include <cstdio>

#include "cli/escape.h"
#include "operations/exchanges.h"
#include "operations/replies.h"

namespace {

// Compared in 64 bits, so a sent value too large for an int still counts as different: 5000000000
// sent and 60 shown would add a warning with both numbers.
void NoteShownOtherwise(std::vector<std::string>& warnings, const char* name, std::int64_t sent,
                        int shown) {
    if (sent == shown) return;
    warnings.push_back(std::string(name) + " read as " + std::to_string(sent) + ", shown as " +
                       std::to_string(shown));
}

}  // namespace

SettingsRead ReadSettings(ExchangeGate& gate) {
    SettingsRead read;
    const std::optional<ReplyBuffer> reply = QueryConfiguration(gate);
    if (!reply) {
        read.failure = "the configuration was not read (the port is closed)";
        return read;
    }
    // Kept before parsing, so that a failure further down still returns the bytes for
    // TellUnreadable to print.
    read.raw = std::string(reply->view());
    if (read.raw.empty()) {
        read.failure = "the device did not answer the configuration query";
        return read;
    }
    const ConfigReply parsed = ParseConfigReply(*reply);
    if (parsed.failure) {
        read.failure = "the configuration reply could not be read (" + *parsed.failure + ")";
        return read;
    }
    const ShownSettings shown = ShowSettings(parsed.values);
    NoteShownOtherwise(read.warnings, "waiting time", parsed.values[0], shown.waiting);
    NoteShownOtherwise(read.warnings, "reset time", parsed.values[1], shown.reset);
    NoteShownOtherwise(read.warnings, "delayed-start seconds", parsed.values[2], shown.delay);
    NoteShownOtherwise(read.warnings, "start mode", parsed.values[3], shown.startMode);
    read.settings = shown;
    return read;
}

CycleRead ReadCycle(ExchangeGate& gate) {
    CycleRead read;
    const std::optional<CycleReply> reply = QueryCycleState(gate);
    if (!reply) return read;
    read.raw = reply->received;
    read.answered = !read.raw.empty();
    const std::optional<std::uint8_t> state = ParseCycleReply(reply->firstBytes);
    if (!state) {
        // Silence shows in `answered` alone; the warning is for bytes that came but gave no state.
        if (read.answered)
            read.warnings.push_back("the cycle-state reply held no digit: " + CEscaped(read.raw));
        return read;
    }
    read.state = ShownCycleState(*state);
    NoteShownOtherwise(read.warnings, "cycle state", *state, read.state);
    return read;
}

void TellUnreadable(const std::string& failure, const std::string& raw) {
    std::fprintf(stderr, "rizconfig: %s; reply: \"%s\"\n", failure.c_str(), CEscaped(raw).c_str());
}

void TellWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "rizconfig: warning: %s\n", warning.c_str());
}
