/*
 * Turns raw device numbers into the values and captions the window displays. Seconds and the start
 * mode lose everything above their low byte before their range is applied, so 256 becomes 0 and
 * then 1 second, not 254. Nothing is stored between calls.
 */
#include "operations/shown_values.h"

#include <algorithm>
#include <array>

int LowByte(std::int64_t value) {
    return static_cast<int>(value & 0xFF);
}

int ShownSeconds(std::int64_t value) {
    return std::clamp(LowByte(value), kShownMinimum, kShownMaximum);
}

int ShownStartMode(std::int64_t value) {
    const int low = LowByte(value);
    return low <= kStartModeAutostart ? low : kStartModeDelayed;
}

// The whole number is clamped here, not its low byte: 256 gives 5, where masking first would give
// 0.
int ShownCycleState(std::int64_t state) {
    return std::clamp<std::int64_t>(state, kCycleStateNone, kCycleStateLast);
}

std::string_view CycleStateCaption(int shownState) {
    static constexpr std::array<std::string_view, kCycleStateLast + 1> kCaptions = {
        "",
        "Initializing",
        "Waiting for start",
        "Waiting for \"aLive\"",
        "Reset or Power Cut",
        "Suspend / Prog."};
    // Clamping again keeps the index inside the array for any int passed in.
    return kCaptions[static_cast<std::size_t>(ShownCycleState(shownState))];
}

std::string_view StartModeCaption(int shownMode) {
    switch (shownMode) {
        case kStartModeAutostart:
            return "Start after first \"aLive\" (autostart)";
        case kStartModeDelayed:
            return "Delayed start after [s]";
        default:
            return "";
    }
}

// A reply that is too short leaves the defaults (1 for the times, 0 for the mode) in the fields it
// lacks.
ShownSettings ShowSettings(const std::vector<std::int32_t>& fields) {
    ShownSettings shown;
    if (fields.size() > 0) shown.waiting = ShownSeconds(fields[0]);
    if (fields.size() > 1) shown.reset = ShownSeconds(fields[1]);
    if (fields.size() > 2) shown.delay = ShownSeconds(fields[2]);
    if (fields.size() > 3) shown.startMode = ShownStartMode(fields[3]);
    return shown;
}
