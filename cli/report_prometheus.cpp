// show --prometheus: node_exporter's textfile format. rizconfig_up is always written, 0 when
// the device gave no readable answer, so that a collector sees a silent device as down. The
// resets come from the state record, device or not: rizconfig_resets_total{reason} for every
// ending but a clean one (each reason present from 0, so that increase() sees the first), and
// rizconfig_last_reset_timestamp_seconds once one is known. The feeder's own metrics file has
// other names (rizconfig_feeding, rizconfig_last_heartbeat_timestamp_seconds,
// rizconfig_check_*, rizconfig_repairs_total): node_exporter refuses a series met twice.
#include <cstdint>
#include <string>

#include "cli/device_report.h"

namespace {

// Label values escape backslash, double quote and line feed.
std::string LabelValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string Gauge(const char* name, const char* help, const std::string& labels, int value) {
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name +
           labels + " " + std::to_string(value) + "\n";
}

// The endings that count as resets, in the order they are written.
constexpr const char* kResetReasons[] = {"device-reset-after-check",
                                         "own-reboot",
                                         "feeder-stopped-armed",
                                         "hang",
                                         "fed-to-end",
                                         "unknown"};

std::string Resets(const DeviceReport& report) {
    std::string text =
        "# HELP rizconfig_resets_total Boots that ended otherwise than by a clean shutdown, by "
        "how they ended (rizconfig why).\n# TYPE rizconfig_resets_total counter\n";
    for (const char* reason : kResetReasons) {
        const auto found = report.resetsTotal.find(reason);
        const std::uint64_t count = found == report.resetsTotal.end() ? 0 : found->second;
        text += std::string("rizconfig_resets_total{reason=\"") + reason + "\"} " +
                std::to_string(count) + "\n";
    }
    if (report.lastReset)
        text +=
            "# HELP rizconfig_last_reset_timestamp_seconds When the machine came back from the "
            "last of those resets.\n# TYPE rizconfig_last_reset_timestamp_seconds gauge\n"
            "rizconfig_last_reset_timestamp_seconds " +
            std::to_string(*report.lastReset) + "\n";
    return text;
}

std::string DeviceMetrics(const DeviceReport& report) {
    const std::string labels = "{port=\"" + LabelValue(report.port) + "\"}";
    std::string text =
        Gauge("rizconfig_up", "Whether the watchdog answered readably (1) or not (0).", labels,
              report.answered ? 1 : 0);
    if (!report.answered) return text;
    const ShownSettings& s = report.settings;
    text += Gauge("rizconfig_waiting_seconds",
                  "Waiting time: how long the watchdog waits for a heartbeat before a reset.",
                  labels, s.waiting);
    text += Gauge("rizconfig_reset_seconds", "Reset time: how long the reset or power cut lasts.",
                  labels, s.reset);
    text += Gauge("rizconfig_start_mode",
                  "Start mode: 1 after the first heartbeat (autostart), 2 delayed, 0 none.", labels,
                  s.startMode);
    text += Gauge("rizconfig_delay_seconds", "Delayed-start seconds.", labels, s.delay);
    text += Gauge("rizconfig_cycle_state",
                  "Cycle state: 1 Initializing, 2 Waiting for start, 3 Waiting for aLive, 4 Reset "
                  "or Power Cut, 5 Suspend / Prog., 0 not known.",
                  labels, report.cycleState);
    return text;
}

// Whether a feeder runs for this device, and whether it feeds it now.
std::string Feeder(const DeviceReport& report) {
    const std::string labels = "{port=\"" + LabelValue(report.port) + "\"}";
    return Gauge("rizconfig_feeder_running",
                 "Whether a rizconfig feed runs for this watchdog (1) or not (0).", labels,
                 report.feeder ? 1 : 0) +
           Gauge("rizconfig_feeder_feeding",
                 "Whether that feeder feeds it now (1), or waits, is stopped by a check, paused "
                 "or held (0).",
                 labels, report.feeder && report.feeder->doing == FeederInfo::Doing::Feeding);
}

}  // namespace

std::string ReportPrometheus(const DeviceReport& report) {
    return DeviceMetrics(report) + Resets(report) + Feeder(report);
}
