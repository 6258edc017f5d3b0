// show: the device as the window shows it, once.
#include <cstdio>
#include <string>

#include "cli/device_report.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/tell.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/atomic_file.h"
#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "record/boot_loop_guard.h"

namespace {

std::string Formatted(const SubcommandLine& line, const DeviceReport& report) {
    if (line.json) return ReportJson(report);
    if (line.prometheus) return ReportPrometheus(report);
    return ReportText(report);
}

// "--output -" is standard output, as for most tools that write files.
bool ToStandardOutput(const SubcommandLine& line) {
    return !line.output || *line.output == "-";
}

// Standard output, or the file written whole; false when the file could not be.
bool Deliver(const SubcommandLine& line, const std::string& text) {
    if (ToStandardOutput(line)) {
        std::fputs(text.c_str(), stdout);
        return true;
    }
    std::string error;
    if (WriteFileAtomically(*line.output, text, error)) return true;
    std::fprintf(stderr, "rizconfig: %s\n", error.c_str());
    return false;
}

// The label a collector files a silent or missing device under: the port that was meant.
std::string IntendedPort(const std::optional<PinnedDevice>& pinned) {
    if (!pinned) return {};  // the scan found nothing to name
    return pinned->number > 0 ? "COM" + std::to_string(pinned->number) : pinned->path;
}

// Only the metrics say "down" without a device; the other formats say nothing on stdout.
int Unanswered(const SubcommandLine& line, DeviceReport report, int status) {
    if (!line.prometheus) return status;
    AddMachineRecord(report, std::nullopt);
    if (!Deliver(line, ReportPrometheus(report))) return kExitUsage;
    return status;
}

}  // namespace

int RunShow(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    std::string error;
    if (line.output && line.output->empty())
        return UsageError("--output: an empty name is no file (- is standard output)");
    if (!ToStandardOutput(line) && !CanWriteFileAt(*line.output, error))
        return UsageError("--output: " + error);

    DeviceSession session(pinned);
    DeviceReport report;
    const int opened = session.Open();
    report.port = opened == kExitDone ? PortLabel() : IntendedPort(pinned);
    report.path = PortPath();
    if (opened == kEndedBySignal) return opened;
    if (opened != kExitDone) return Unanswered(line, report, opened);

    const SettingsRead settings = ReadSettings(session);
    if (const int cut = session.Interrupted()) return cut;
    if (!settings.settings) {
        TellUnreadable(settings.failure, settings.raw);
        return Unanswered(line, report, kExitNoAnswer);
    }
    const CycleRead cycle = ReadCycle(session);
    if (const int cut = session.Interrupted()) return cut;
    if (!cycle.answered) {
        TellUnreadable("the device did not answer the cycle-state query", cycle.raw);
        return Unanswered(line, report, kExitNoAnswer);
    }
    report.answered = true;
    report.settings = *settings.settings;
    report.cycleState = cycle.state;
    report.warnings = settings.warnings;
    report.warnings.insert(report.warnings.end(), cycle.warnings.begin(), cycle.warnings.end());
    const ShownSettings& shown = report.settings;
    const State record = AddMachineRecord(
        report, SettingsRecordOf(shown.waiting, shown.reset, shown.startMode, shown.delay));
    const BootLoopCheck bootLoop =
        CheckBootLoop(record, shown.startMode, shown.delay, shown.waiting);
    if (bootLoop.verdict == BootLoopCheck::Verdict::Loops) report.warnings.push_back(bootLoop.line);
    // The text keeps stdout to its lines; the warnings go to stderr beside them.
    if (!line.json && !line.prometheus) TellWarnings(report.warnings);
    return Deliver(line, Formatted(line, report)) ? kExitDone : kExitUsage;
}
