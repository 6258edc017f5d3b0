// The relay's requests as both platforms' channels carry them: the verb's name, and for the
// settings their four values.
#include <cctype>
#include <charconv>

#include "link/relay_channel.h"

namespace {

struct VerbName {
    RelayVerb verb;
    std::string_view name;
};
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

}  // namespace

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
            if (message.substr(0, v.name.size() + 1) != std::string(v.name) + " ") continue;
            // Four numbers from 0 to 255, one blank before each, nothing else.
            RelayCall call{RelayVerb::WriteSettings, {}};
            std::string_view rest = message.substr(v.name.size());
            for (int& value : call.values) {
                if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
                rest.remove_prefix(1);
                const auto [end, failure] =
                    std::from_chars(rest.data(), rest.data() + rest.size(), value);
                const auto length = static_cast<std::size_t>(end - rest.data());
                if (failure != std::errc() || length == 0 || length > 3 || value < 0 ||
                    value > 255 || !std::isdigit(static_cast<unsigned char>(rest[0])))
                    return std::nullopt;
                rest.remove_prefix(length);
            }
            if (!rest.empty()) return std::nullopt;
            return call;
        }
        if (message == v.name) return RelayCall{v.verb, {}};
    }
    return std::nullopt;
}
