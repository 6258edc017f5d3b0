// The feeder's metrics in node_exporter's textfile format, written atomically once a period
// when the file names `metrics`. No series here is also one of `show --prometheus` (whose file
// lies beside this one in the textfile directory): node_exporter refuses the whole gathering
// on a series it meets twice. Every series carries config="<the file's name without .toml>",
// so that two feeders (rizconfig-feed@.service, one per board) never write the same series
// either.
//
//   rizconfig_feeding                                  1 while heartbeats go out, else 0
//   rizconfig_last_heartbeat_timestamp_seconds         Unix time of the last one written
//   rizconfig_check_ok{check}                          1 when its last run passed
//   rizconfig_check_failures_total{check}              failed runs
//   rizconfig_repairs_total{check}                     repairs run
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CheckFigures {
    std::string name;
    bool ok = true;
    unsigned long long failures = 0;
    unsigned long long repairs = 0;
};

struct FeedFigures {
    std::string config;  // the label value
    bool feeding = false;
    std::optional<double> lastHeartbeat;  // seconds since the epoch
    std::vector<CheckFigures> checks;
};

std::string MetricsText(const FeedFigures& figures);
// The config label of a file: /etc/rizconfig/board2.toml -> board2.
std::string ConfigLabel(const std::string& file);
