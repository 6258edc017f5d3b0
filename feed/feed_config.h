// The feeder's configuration file (/etc/rizconfig/feed.toml by default), read with toml++ and
// checked whole before anything is sent: the device, the heartbeat period, the settings wanted
// of the device, the default action, the metrics file, the reboot command and the checks.
//
//   ReadFeedConfig  the file as a FeedConfig, or the one line that says what is wrong with it:
//                   "FILE:LINE: KEY: what", for an unknown key, a wrong type, a value out of
//                   range, a duplicate check name, a program that is not an absolute path
//
// Times are seconds in the file (whole or not) and milliseconds here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "feed/feed_platform.h"
#include "operations/port_choice.h"
#include "operations/settings_change.h"

enum class CheckKind {
    Command,
    FileAge,
    Process,
    Unit,
    Tcp,
    Load,
    Memory,
    Disk,
    Temperature,
    Service
};
// The file's name of a kind: "command", "file-age", ...
const char* CheckKindName(CheckKind kind);

enum class FeedAction { Reset, Reboot, Warn };
const char* FeedActionName(FeedAction action);

using Milliseconds = std::chrono::milliseconds;

struct CheckConfig {
    std::string name;
    CheckKind kind = CheckKind::Command;
    Milliseconds interval{30000};
    Milliseconds timeout{10000};
    Milliseconds retry{60000};
    std::vector<std::string> repair;   // empty: none
    std::optional<FeedAction> action;  // none: the file's default

    // The kind's own keys; only those of `kind` are set.
    std::vector<std::string> command;        // command: argv, the program an absolute path
    std::string path;                        // file-age, disk
    Milliseconds maxAge{0};                  // file-age
    std::string pidfile, process;            // process: one of the two
    std::string unit;                        // unit
    std::string service;                     // service: a Windows service's name
    std::string host;                        // tcp
    int port = 0;                            // tcp
    double maxLoad = 0;                      // load: the 1-minute average
    long long minAvailableMib = 0;           // memory
    std::optional<long long> minFreeMib;     // disk
    std::optional<long long> minFreeInodes;  // disk
    std::string input;                       // temperature: a sysfs file in millidegrees
    double maxCelsius = 0;                   // temperature

    bool operator==(const CheckConfig&) const = default;
};

struct FeedConfig {
    std::string file;
    std::optional<std::string> device;  // as written: COMn or a path
    int deviceLine = 0;                 // where, for an error about it
    std::optional<Milliseconds> period;
    FeedAction action = FeedAction::Reset;
    std::optional<std::string> metrics;
    std::vector<std::string> rebootCommand;  // empty: systemctl reboot, found on PATH
    // A deliberate shutdown or reboot stops the device ("disarm"), or leaves it armed, so that
    // a shutdown that hangs is ended by it too ("keep").
    bool keepArmedAtShutdown = false;
    // A feeder ended on purpose (SIGTERM, SIGINT: `systemctl stop`, Ctrl-C) stops the device it
    // armed ("disarm"), or leaves it armed, so that a stopped feeder means a reset ("keep").
    bool keepArmedOnStop = false;
    WantedSettings settings;
    std::vector<CheckConfig> checks;
};

struct ConfigReading {
    std::optional<FeedConfig> config;
    std::string error;  // "FILE:LINE: KEY: what", without the program's name
};
// `whole` (feed --check-config) checks, besides, what a run would meet later: that the period is
// below half the waiting time of [settings], and that every program exists and may be run.
ConfigReading ReadFeedConfig(const std::string& path, bool whole = false);

// The action a check leads to: its own, or the file's.
FeedAction ActionOf(const FeedConfig& config, const CheckConfig& check);
