// What `show` found, in one struct that every output format is made from: text like wdctl's
// aligned "Name: value" lines, one JSON object, or node_exporter's textfile metrics. None of
// them is ever made by reading another one back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/shown_values.h"
#include "record/feeder_claim.h"
#include "record/state.h"

struct DeviceReport {
    std::string port;        // "COM5", or the device path where the port has no number
    std::string path;        // the device path
    bool answered = false;   // false: the device gave no readable configuration
    ShownSettings settings;  // as the window shows them
    int cycleState = kCycleStateNone;
    std::vector<std::string> warnings;

    // From the state record, which lives beside the device: how the last boot ended, a hold,
    // the resets counted.
    std::string lastBootText;  // the "Last boot:" line's value
    std::optional<EndingRecord> lastBoot;
    std::optional<StateTime> heldUntil;
    std::string heldText;  // "held until 14:32"
    std::map<std::string, std::uint64_t> resetsTotal;
    std::optional<StateTime> lastReset;

    // The feeder that runs for this device, if any, and the "Feeder:" line's value.
    std::optional<FeederInfo> feeder;
    std::string feederText = "none";
};

// Fills the report's record fields: loads the record, judges the boots that ended (asking
// their journal) and writes the verdicts back. `settings`, when given, are recorded as read.
// Returns the record as it now is, for what else the caller reads of it.
State AddMachineRecord(DeviceReport& report, const std::optional<SettingsRecord>& settings);
// What the feeder does, in one line: "feeding every 3 s with /etc/rizconfig/feed.toml (pid 812)".
std::string FeederText(const FeederInfo& feeder);
// The ending of a boot in one line: "clean shutdown (ended 2026-12-16 03:12)".
std::string EndingText(const EndingRecord& ending);

std::string ReportText(const DeviceReport& report);
std::string ReportJson(const DeviceReport& report);
std::string ReportPrometheus(const DeviceReport& report);

// The wording shared with `set` and `start`/`stop`/`alive`: "1, Start after first ..." etc.
std::string StartModeText(const ShownSettings& settings);
std::string CycleStateText(int state);
// The state's name alone, as JSON gives it: the window's caption, "not known" for none.
std::string CycleStateName(int state);
// The port's two lines ("Port:", "Device:"), as `show` prints them and every subcommand's
// result names its port.
std::string PortLines(const std::string& port, const std::string& path);
// The four settings' lines, as `show` prints them.
std::string SettingsText(const ShownSettings& settings);
// One aligned line: the name, its colon, padding, the value.
std::string ReportLine(const std::string& name, const std::string& value);
