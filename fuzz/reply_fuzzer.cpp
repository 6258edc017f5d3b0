// libFuzzer target for the reply handling: any bytes the device might send, taken as the
// configuration reply and as the cycle-state reply. Besides crashes, undefined behaviour and
// slow inputs (which the sanitizers and -timeout catch), it aborts when a parse breaks the
// shape its callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/frames.h"
#include "operations/replies.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool AllDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The window puts the first three values into its spin fields and the fourth into the start
// mode; a failure must come with the standard message naming the field's digits.
void CheckConfig(const ReplyBuffer& reply) {
    const ConfigReply parsed = ParseConfigReply(reply);
    for (std::int32_t value : parsed.values)
        Check(value >= 0);
    if (!parsed.failure) {
        Check(parsed.values.size() == static_cast<std::size_t>(kConfigFields));
        return;
    }
    Check(parsed.values.size() < static_cast<std::size_t>(kConfigFields));
    constexpr std::string_view kOpen = "''";
    constexpr std::string_view kClose = "'' is not a valid integer value";
    const std::string_view message = *parsed.failure;
    Check(message.size() >= kOpen.size() + kClose.size());
    Check(message.substr(0, kOpen.size()) == kOpen);
    Check(message.substr(message.size() - kClose.size()) == kClose);
    Check(AllDigits(message.substr(kOpen.size(), message.size() - kOpen.size() - kClose.size())));
}

// Only the first four bytes count: the state is their digits as a number, low 8 bits.
void CheckCycle(const ReplyBuffer& reply) {
    const auto state = ParseCycleReply(reply);
    unsigned number = 0;
    bool anyDigit = false;
    for (std::size_t i = 0; i < reply.length && i < frames::kCycleReplyLength; ++i) {
        const std::uint8_t byte = reply.data[i];
        if (byte >= '0' && byte <= '9') {
            number = number * 10 + (byte - '0');
            anyDigit = true;
        }
    }
    Check(state.has_value() == anyDigit);
    if (state) Check(*state == (number & 0xFFu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ReplyBuffer reply =
        ReplyBuffer::From(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckConfig(reply);
    CheckCycle(reply);
    return 0;
}
