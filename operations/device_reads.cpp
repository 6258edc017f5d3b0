/*
 * Turns a session's exchanges into results that keep silence, an unreadable reply and a readable
 * one apart. Both reads store the raw bytes before parsing, so the caller still has them when
 * parsing fails. A value shown otherwise than sent adds a warning and does not fail the read.
 */
#include "operations/device_reads.h"

#include "operations/escape.h"
#include "operations/exchanges.h"
#include "operations/replies.h"

namespace {

// A waiting time of 300 kept to its low 8 bits gives "waiting time read as 300, shown as 44".
void NoteShownOtherwise(std::vector<std::string>& warnings, const char* name, std::int64_t sent,
                        int shown) {
    if (sent == shown) return;
    warnings.push_back(std::string(name) + " read as " + std::to_string(sent) + ", shown as " +
                       std::to_string(shown));
}

}  // namespace

SettingsRead ReadSettings(DeviceSession& session) {
    SettingsRead read;
    const std::optional<ReplyBuffer> reply = session.QueryConfiguration();
    if (!reply) {
        read.failure = "the configuration was not read (the port is closed)";
        return read;
    }
    read.raw = std::string(reply->view());
    // Here the exchange ran but brought no bytes, unlike the missing reply above.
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
    // The indexes follow the order of the reply's fields and are valid only after the failure
    // check above.
    NoteShownOtherwise(read.warnings, "waiting time", parsed.values[0], shown.waiting);
    NoteShownOtherwise(read.warnings, "reset time", parsed.values[1], shown.reset);
    NoteShownOtherwise(read.warnings, "delayed-start seconds", parsed.values[2], shown.delay);
    NoteShownOtherwise(read.warnings, "start mode", parsed.values[3], shown.startMode);
    read.settings = shown;
    read.values = parsed.values;
    return read;
}

CycleRead ReadCycle(DeviceSession& session) {
    CycleRead read;
    const std::optional<CycleReply> reply = session.QueryCycleState();
    if (!reply) return read;
    read.raw = reply->received;
    read.answered = !read.raw.empty();
    const std::optional<std::uint8_t> state = ParseCycleReply(reply->firstBytes);
    if (!state) {
        // Silence is told by answered staying false, so only a reply with bytes gets this warning.
        if (read.answered)
            read.warnings.push_back("the cycle-state reply held no digit: " + CEscaped(read.raw));
        return read;
    }
    read.deviceState = *state;
    read.state = ShownCycleState(*state);
    NoteShownOtherwise(read.warnings, "cycle state", *state, read.state);
    return read;
}
