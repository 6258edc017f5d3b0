/*
 * Turns the device's raw reply bytes into numbers. Both parsers filter the text down to its ASCII
 * digits before converting it; a failed conversion in a configuration reply is caught and reported
 * in the result, while a cycle-state reply without digits gives nothing.
 */
#include "operations/replies.h"

#include <algorithm>
#include <limits>

#include "link/frames.h"

ReplyBuffer ReplyBuffer::From(std::string_view bytes) {
    ReplyBuffer buffer;
    buffer.length = static_cast<std::uint8_t>(std::min(bytes.size(), kCapacity));
    std::copy_n(bytes.begin(), buffer.length, buffer.data.begin());
    return buffer;
}

ReplyBuffer DigitsOnly(const ReplyBuffer& s) {
    ReplyBuffer digits;
    // The result cannot outgrow its buffer, as it takes at most one byte for each input byte.
    for (std::uint8_t i = 0; i < s.length; ++i) {
        if (s.data[i] >= '0' && s.data[i] <= '9') digits.data[digits.length++] = s.data[i];
    }
    return digits;
}

std::int32_t DigitsToNumber(std::string_view digits) {
    std::int64_t number = 0;
    bool fits = !digits.empty();
    for (char digit : digits) {
        number = number * 10 + (digit - '0');
        // Checked after each digit, so the 64-bit number cannot overflow however long the text is:
        // 2147483648 fails at its tenth digit.
        if (number > std::numeric_limits<std::int32_t>::max()) {
            fits = false;
            break;
        }
    }
    if (!fits) {
        throw ConversionError("''" + std::string(digits) + "'' is not a valid integer value");
    }
    return static_cast<std::int32_t>(number);
}

ConfigReply ParseConfigReply(const ReplyBuffer& reply) {
    ConfigReply parsed;
    std::string_view rest = reply.view();
    try {
        for (int field = 1; field <= kConfigFields; ++field) {
            std::string_view text = rest;
            if (field < kConfigFields) {
                // The field runs to its "$", which it includes; without one it is empty.
                const auto dollar = rest.find('$');
                const std::size_t length = dollar == std::string_view::npos ? 0 : dollar + 1;
                text = rest.substr(0, length);
                rest.remove_prefix(length);
            }
            // An empty field throws here and ends the loop with the earlier values kept: "10$5$3"
            // gives 10 and 5, then a failure for the unclosed third field.
            parsed.values.push_back(DigitsToNumber(DigitsOnly(ReplyBuffer::From(text)).view()));
        }
    } catch (const ConversionError& failure) {
        parsed.failure = failure.what();
    }
    return parsed;
}

std::optional<std::uint8_t> ParseCycleReply(const ReplyBuffer& reply) {
    ReplyBuffer firstBytes = reply;
    firstBytes.length = std::min<std::uint8_t>(reply.length, frames::kCycleReplyLength);
    const ReplyBuffer digits = DigitsOnly(firstBytes);
    // Returned before converting, because DigitsToNumber throws on empty text.
    if (digits.length == 0) return std::nullopt;
    return static_cast<std::uint8_t>(DigitsToNumber(digits.view()));
}
