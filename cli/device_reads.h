// The two reads as the command line reports them: the window's exchanges, their replies parsed
// as the window parses them, and the values as the window would show them, with a note
// wherever a value shown differs from the one the device sent.
//
//   ReadSettings  the configuration query; settings only when all four fields converted
//   ReadCycle     the cycle-state query; a state only when its first four bytes hold a digit
//   TellUnreadable  one line on stderr with the raw reply, escaped (the run then ends with 6)
//   TellWarnings    one line on stderr for each warning of a read
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations/exchange_gate.h"
#include "operations/shown_values.h"

struct SettingsRead {
    std::optional<ShownSettings> settings;  // nothing: no answer, or a field did not convert
    std::string raw;                        // the reply as read
    std::string failure;                    // why it could not be read
    std::vector<std::string> warnings;      // values shown otherwise than sent
};
SettingsRead ReadSettings(ExchangeGate& gate);

struct CycleRead {
    bool answered = false;        // any byte came back
    int state = kCycleStateNone;  // as shown; none when the reply held no digit
    std::string raw;
    std::vector<std::string> warnings;
};
CycleRead ReadCycle(ExchangeGate& gate);

void TellUnreadable(const std::string& failure, const std::string& raw);
void TellWarnings(const std::vector<std::string>& warnings);
