// The device's replies as bytes: the length-prefixed reply buffer, and the parsing of the
// configuration and cycle-state replies. No port and no window here, so the fuzzer and the
// tests feed it plain byte strings.
//
// Configuration reply: four fields, the first three each closed by "$" (waiting time, reset
// time, delayed-start seconds), the fourth running to the end (start mode). A field's value is
// the number made of its ASCII digits; letters, blanks and line ends are ignored.
// Cycle-state reply: the number made of the digits among its first four bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One length byte and up to 255 bytes: frames are built in it and replies read into it.
struct ReplyBuffer {
    static constexpr std::size_t kCapacity = 255;
    std::uint8_t length = 0;
    std::array<std::uint8_t, kCapacity> data{};

    static ReplyBuffer From(std::string_view bytes);  // keeps the first 255 bytes
    std::string_view view() const { return {reinterpret_cast<const char*>(data.data()), length}; }
};

// The bytes "0" to "9" of s, in order.
ReplyBuffer DigitsOnly(const ReplyBuffer& s);

// The decimal conversion failed: an empty field, or a number above 2147483647.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal digits to a signed 32-bit number; throws ConversionError with the standard message
// "''<digits>'' is not a valid integer value".
std::int32_t DigitsToNumber(std::string_view digits);

inline constexpr int kConfigFields = 4;

// The configuration reply taken apart. Fields convert in order; the first one that fails stops
// the parse, and the values before it stand, as the window shows them.
struct ConfigReply {
    std::vector<std::int32_t> values;    // waiting, reset, delayed start, start mode; in order
    std::optional<std::string> failure;  // the conversion message of the field that failed
};

ConfigReply ParseConfigReply(const ReplyBuffer& reply);

// The cycle state in the first four bytes of a reply, if they hold any digit.
std::optional<std::uint8_t> ParseCycleReply(const ReplyBuffer& reply);
