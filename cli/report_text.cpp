// show's text: the window's own words, aligned like wdctl's output.
#include <string>

#include "cli/device_report.h"

namespace {

constexpr std::size_t kNameWidth = 15;  // "Delayed start: " and one blank to spare

std::string Seconds(int value) {
    return std::to_string(value) + " s";
}

}  // namespace

// The colon counts towards the width: "Port:" is 5 characters and gets 10 blanks, "Delayed start:"
// is 14 and gets one. A name that fills the column with its colon gets no blank before its value.
std::string ReportLine(const std::string& name, const std::string& value) {
    std::string line = name + ":";
    if (line.size() < kNameWidth) line.append(kNameWidth - line.size(), ' ');
    return line + value + "\n";
}

// The number comes first in every case, so a mode outside the two known ones still shows what was
// read. Mode 2 with a delay of 60 gives "2, Delayed start after 60 s".
std::string StartModeText(const ShownSettings& settings) {
    const std::string number = std::to_string(settings.startMode) + ", ";
    switch (settings.startMode) {
        case kStartModeAutostart:
            return number + std::string(StartModeCaption(kStartModeAutostart));
        case kStartModeDelayed:
            // The window's "Delayed start after [s]" with its field's seconds in place.
            return number + "Delayed start after " + Seconds(settings.delay);
        default:
            return number + "none selected";
    }
}

// The none state is answered here and does not reach CycleStateCaption. The JSON report uses this
// name too, so a change of wording shows in both outputs.
std::string CycleStateName(int state) {
    if (state == kCycleStateNone) return "not known";
    return std::string(CycleStateCaption(state));
}

std::string CycleStateText(int state) {
    return std::to_string(state) + ", " + CycleStateName(state);
}

std::string PortLines(const std::string& port, const std::string& path) {
    return ReportLine("Port", port) + ReportLine("Device", path);
}

// The delay has its line in every start mode, also where the start mode's own text does not
// mention it.
std::string SettingsText(const ShownSettings& settings) {
    return ReportLine("Waiting time", Seconds(settings.waiting)) +
           ReportLine("Reset time", Seconds(settings.reset)) +
           ReportLine("Start mode", StartModeText(settings)) +
           ReportLine("Delayed start", Seconds(settings.delay));
}

std::string ReportText(const DeviceReport& report) {
    std::string text = PortLines(report.port, report.path) + SettingsText(report.settings) +
                       ReportLine("Cycle state", CycleStateText(report.cycleState));
    // The hold's line is left out when none lasts, while the feeder and last boot lines are always
    // printed. AddMachineRecord sets heldUntil and heldText together, so the text is there
    // whenever the time is.
    if (report.heldUntil) text += ReportLine("Hold", report.heldText);
    return text + ReportLine("Feeder", report.feederText) +
           ReportLine("Last boot", report.lastBootText);
}
