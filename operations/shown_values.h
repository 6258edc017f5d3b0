// The device's values as the window shows them, for every face of the tool that reports them.
// The device sends numbers of any size; the window keeps their low 8 bits, its spin fields hold
// 1 to 254, its start-mode group selects the first item for 1, none for 0 and the second for
// anything above, and its "Current cycle" group marks the last item for any state above 5.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int kShownMinimum = 1;    // a spin field's lowest value
inline constexpr int kShownMaximum = 254;  // and its highest

inline constexpr int kStartModeNone = 0;
inline constexpr int kStartModeAutostart = 1;
inline constexpr int kStartModeDelayed = 2;

inline constexpr int kCycleStateNone = 0;  // no state read yet: no item marked
inline constexpr int kCycleStateFirst = 1;
inline constexpr int kCycleStateArmed = 3;  // Waiting for "aLive": heartbeats must come
inline constexpr int kCycleStateLast = 5;

// The low 8 bits of a number read from the device.
int LowByte(std::int64_t value);
// A waiting, reset or delayed-start time: the low byte, clamped to 1..254.
int ShownSeconds(std::int64_t value);
// The start mode: a low byte of 0 is 0 (none), 1 is 1 (autostart), anything else 2 (delayed).
int ShownStartMode(std::int64_t value);
// The cycle state: 0 (none) or 1..5, a state above 5 marking the last item.
int ShownCycleState(std::int64_t state);

// The captions of the window: "Initializing" .. "Suspend / Prog.", empty for none.
std::string_view CycleStateCaption(int shownState);
// Start after first "aLive" (autostart), "Delayed start after [s]", empty for none.
std::string_view StartModeCaption(int shownMode);

// The four values of a configuration reply as shown, in the reply's order.
struct ShownSettings {
    int waiting = kShownMinimum;
    int reset = kShownMinimum;
    int delay = kShownMinimum;
    int startMode = kStartModeNone;
};
// From the four converted fields (waiting, reset, delayed start, start mode).
ShownSettings ShowSettings(const std::vector<std::int32_t>& fields);
