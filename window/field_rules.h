// The rules of a spin field (waiting, reset and delayed-start seconds), the same for every
// window that shows one. The text is the truth: reading gives the number in the text as it
// stands (unclamped), or 1 when the text is no whole number; a value set by the program is
// clamped to 1..254; a step sets the value read plus or minus the steps, clamped; leaving the
// field clamps a number outside the range and leaves any other text alone; only digits, signs,
// the decimal separator and control keys can be typed (Enter among the refused ones).
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int kFieldMinimum = 1;
inline constexpr int kFieldMaximum = 254;

// The whole number in `text`, blanks around it allowed, a sign allowed; none when it is not
// one or does not fit 32 bits.
std::optional<int> WholeNumber(std::string_view text);
int ClampedToField(int value);
int FieldValue(std::string_view text);
// The text a step leaves in the field.
std::string SteppedText(std::string_view text, int steps);
// The text that leaving the field puts in, when it changes it.
std::optional<std::string> TextAfterLeaving(std::string_view text);
// Whether a typed character goes in; control characters do, but Enter does not.
bool TypableInField(char32_t typed, char32_t decimalSeparator);
