/*
 * Decides what a field's text means and what it becomes, working on strings only. Reading,
 * stepping and leaving all go through one parser, so they agree on what counts as a number.
 */
#include "window/field_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

std::optional<int> WholeNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars accepts a minus but no plus, so one plus is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end must be reached as well: "12a" parses as 12 but stops early and is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

int ClampedToField(int value) {
    return std::clamp(value, kFieldMinimum, kFieldMaximum);
}

int FieldValue(std::string_view text) {
    return WholeNumber(text).value_or(1);
}

std::string SteppedText(std::string_view text, int steps) {
    // Summed in 64 bits, since a number near the 32-bit limit plus a step would overflow an int.
    const std::int64_t stepped = static_cast<std::int64_t>(FieldValue(text)) + steps;
    return std::to_string(std::clamp<std::int64_t>(stepped, kFieldMinimum, kFieldMaximum));
}

std::optional<std::string> TextAfterLeaving(std::string_view text) {
    const std::optional<int> number = WholeNumber(text);
    // "300" gives "254" and "0" gives "1", but "007" is in range and stays as typed.
    if (!number || *number == ClampedToField(*number)) return std::nullopt;
    return std::to_string(ClampedToField(*number));
}

bool TypableInField(char32_t typed, char32_t decimalSeparator) {
    if (typed == U'\r' || typed == U'\n') return false;
    if (typed < 0x20 || typed == 0x7F) return true;
    return (typed >= U'0' && typed <= U'9') || typed == U'+' || typed == U'-' ||
           typed == decimalSeparator;
}
