// show --prometheus: node_exporter's textfile format. rizconfig_up is always written, 0 when
// the device gave no readable answer, so that a collector sees a silent device as down.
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

}  // namespace

std::string ReportPrometheus(const DeviceReport& report) {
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
