// The relay's requests as both platforms' channels carry them: the verb's name, and for the
// settings their four values.
#include <cctype>
#include <charconv>

#include "link/relay_channel.h"
#include "link/relay_messages.h"

namespace {

struct VerbName {
    RelayVerb verb;
    std::string_view name;
};
// Read in both directions, by EncodeCall and by DecodeCall, so a verb added here is known to both.
// Requester and holder must agree on these spellings, since the name is the request.
constexpr VerbName kVerbs[] = {
    {RelayVerb::Heartbeat, "heartbeat"},
    {RelayVerb::ConfigQuery, "config?"},
    {RelayVerb::CycleQuery, "cycle?"},
    {RelayVerb::WriteSettings, "write"},
    {RelayVerb::SendStart, "send start"},
    {RelayVerb::SendStop, "send stop"},
    {RelayVerb::SendHeartbeat, "send heartbeat"},
    {RelayVerb::Watch, "watch"},
};

// AnswerMessage writes these words and ResultOfMessage reads them back, so the two must change
// together.
constexpr std::string_view kWritten = "written";
constexpr std::string_view kNotWritten = "not written";
constexpr std::string_view kReleased = "released";
constexpr std::string_view kRefused = "refused";
constexpr std::string_view kReply = "reply ";  // followed by the bytes

}  // namespace

std::string AnswerMessage(RelayAnswer answer, std::string_view payload) {
    switch (answer) {
        case RelayAnswer::Written:
            return std::string(kWritten);
        case RelayAnswer::NotWritten:
            if (payload.empty()) return std::string(kNotWritten);
            return std::string(kNotWritten) + " " + std::string(payload);
        case RelayAnswer::Reply:
            return std::string(kReply) + std::string(payload);
        case RelayAnswer::Released:
            return std::string(kReleased);
        case RelayAnswer::Refused:
            return std::string(kRefused);
        // These three are the requester's own findings and have no wording to send; they give an
        // empty message.
        case RelayAnswer::NoAnswer:
        case RelayAnswer::Untrusted:
        case RelayAnswer::Interrupted:
            break;
    }
    return {};
}

// The reverse of AnswerMessage, with the holder's acknowledgement recognised as well.
RelayResult ResultOfMessage(std::string_view text) {
    // The acknowledgement is no final answer, so it comes back as NoAnswer with its own text as
    // payload, which tells it apart from a plain NoAnswer.
    if (text == kRelayTaken) return {RelayAnswer::NoAnswer, std::string(kRelayTaken)};
    if (text == kWritten) return {RelayAnswer::Written, {}};
    if (text == kReleased) return {RelayAnswer::Released, {}};
    if (text == kRefused) return {RelayAnswer::Refused, {}};
    // substr shortens its count to the text's length, so a message shorter than the prefix just
    // compares unequal.
    if (text.substr(0, kReply.size()) == kReply)
        return {RelayAnswer::Reply, std::string(text.substr(kReply.size()))};
    // A reason counts only after a blank: "not written stopped" gives the payload "stopped".
    if (text.size() > kNotWritten.size() && text.substr(0, kNotWritten.size()) == kNotWritten &&
        text[kNotWritten.size()] == ' ')
        return {RelayAnswer::NotWritten, std::string(text.substr(kNotWritten.size() + 1))};
    return {RelayAnswer::NotWritten, {}};  // "not written", or anything that is no success
}

// Settings follow the verb in decimal, as in "write 1 0 30 5". The values are not range-checked
// here; DecodeCall does that on arrival.
std::string EncodeCall(const RelayCall& call) {
    for (const VerbName& v : kVerbs) {
        if (v.verb != call.verb) continue;
        std::string text(v.name);
        if (call.verb == RelayVerb::WriteSettings) {
            for (const int value : call.values)
                text += " " + std::to_string(value);
        }
        return text;
    }
    return {};
}

std::optional<RelayCall> DecodeCall(std::string_view message) {
    for (const VerbName& v : kVerbs) {
        if (v.verb == RelayVerb::WriteSettings) {
            // The blank is part of the test, so "write" without values matches nothing and ends as
            // no request.
            if (message.substr(0, v.name.size() + 1) != std::string(v.name) + " ") continue;
            // Four numbers from 0 to 255, one blank before each, nothing else.
            RelayCall call{RelayVerb::WriteSettings, {}};
            // Starts at the blank after the verb, so that all four values can be read by the same
            // steps.
            std::string_view rest = message.substr(v.name.size());
            for (int& value : call.values) {
                // At least a blank and one more character must be left, so rest[0] is still valid
                // after the blank is removed.
                if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
                rest.remove_prefix(1);
                const auto [end, failure] =
                    std::from_chars(rest.data(), rest.data() + rest.size(), value);
                const auto length = static_cast<std::size_t>(end - rest.data());
                // from_chars accepts a minus sign, so "-0" would pass as 0 without the digit test.
                // The length limit refuses "0255", while "007" is taken as 7.
                if (failure != std::errc() || length == 0 || length > 3 || value < 0 ||
                    value > 255 || !std::isdigit(static_cast<unsigned char>(rest[0])))
                    return std::nullopt;
                rest.remove_prefix(length);
            }
            if (!rest.empty()) return std::nullopt;
            return call;
        }
        // The other verbs must match whole, so trailing text makes the message no request.
        if (message == v.name) return RelayCall{v.verb, {}};
    }
    return std::nullopt;
}
