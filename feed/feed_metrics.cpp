/*
 * Turns a snapshot of the feeder's figures into metrics text and does no input or output of its
 * own. The text is built family by family, each header directly followed by its samples, with the
 * per-check families sharing one helper. Label values are escaped here, so callers hand over plain
 * text.
 */
#include "feed/feed_metrics.h"

#include <cstdio>

namespace {

// Label values escape backslash, double quote and line feed.
std::string Escaped(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\' || c == '"') escaped += '\\';
        // A line feed becomes a backslash and an n, so a value cannot break its sample across two
        // lines; a"b comes out as a\"b.
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return escaped;
}

// `help` goes in unescaped, so it must hold no line feed or backslash.
std::string Family(const char* name, const char* type, const char* help) {
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string ConfigLabel(const std::string& file) {
    std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    // Only an ending is cut: feed.toml.bak stays whole.
    if (name.ends_with(".toml")) name.resize(name.size() - 5);
    return name;
}

std::string MetricsText(const FeedFigures& figures) {
    const std::string config = "config=\"" + Escaped(figures.config) + "\"";
    std::string text = Family("rizconfig_feeding", "gauge",
                              "Whether the feeder sends heartbeats (1) or has stopped (0).");
    text += "rizconfig_feeding{" + config + "} " + (figures.feeding ? "1" : "0") + "\n";
    // Before the first heartbeat the whole family is left out, rather than giving a time of 0.
    if (figures.lastHeartbeat) {
        char value[64];
        std::snprintf(value, sizeof value, "%.3f", *figures.lastHeartbeat);
        text += Family("rizconfig_last_heartbeat_timestamp_seconds", "gauge",
                       "When the feeder last wrote a heartbeat, in seconds since the epoch.");
        text += "rizconfig_last_heartbeat_timestamp_seconds{" + config + "} " + value + "\n";
    }
    // Without checks the families below would be headers with no samples.
    if (figures.checks.empty()) return text;
    // `value` picks one figure out of a check; its type is left open because the flag comes as an
    // int and the counters as unsigned long long.
    const auto series = [&](const char* name, const char* type, const char* help, auto value) {
        text += Family(name, type, help);
        for (const CheckFigures& check : figures.checks) {
            text += std::string(name) + "{" + config + ",check=\"" + Escaped(check.name) + "\"} " +
                    std::to_string(value(check)) + "\n";
        }
    };
    series("rizconfig_check_ok", "gauge", "Whether the check's last run passed (1) or failed (0).",
           [](const CheckFigures& c) { return c.ok ? 1 : 0; });
    series("rizconfig_check_failures_total", "counter", "Failed runs of the check.",
           [](const CheckFigures& c) { return c.failures; });
    series("rizconfig_repairs_total", "counter", "Repairs run for the check.",
           [](const CheckFigures& c) { return c.repairs; });
    return text;
}
