// The two reads as the faces without a window report them: the window's exchanges, their
// replies parsed as the window parses them, and the values as the window would show them, with
// a note wherever a value shown differs from the one the device sent.
//
//   ReadSettings  the configuration query; settings only when all four fields converted
//   ReadCycle     the cycle-state query; a state only when its first four bytes hold a digit
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/device_session.h"
#include "operations/shown_values.h"

struct SettingsRead {
    std::optional<ShownSettings> settings;  // nothing: no answer, or a field did not convert
    // The device's own values when all four converted: waiting, reset, delay, start mode, as
    // numbers of any size (the window keeps their low 8 bits).
    std::vector<std::int32_t> values;
    std::string raw;                    // the reply as read
    std::string failure;                // why it could not be read
    std::vector<std::string> warnings;  // values shown otherwise than sent
};
SettingsRead ReadSettings(DeviceSession& session);

struct CycleRead {
    bool answered = false;        // any byte came back
    int state = kCycleStateNone;  // as shown; none when the reply held no digit
    // The state as the device sent it (the low 8 bits of the number in its first four bytes);
    // nothing when they held no digit. Only 1..5 are states the device has.
    std::optional<int> deviceState;
    std::string raw;
    std::vector<std::string> warnings;
};
CycleRead ReadCycle(DeviceSession& session);
