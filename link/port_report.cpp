/*
 * Turns the attempts kept from a scan into text and into a cause that callers can branch on.
 * DescribeAttempt words a single outcome, and the report, the tooltip and the failure reason are
 * built on top of it. Permission and busy outcomes are looked up in the system while the text is
 * made, so these calls cost more than formatting and can give another answer later. The order of
 * the attempts matters: ranges and the deciding port are read from it as highest number first.
 */
#include "link/port_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "link/port_holders.h"

namespace {

std::string ComName(int n) {
    return "COM" + std::to_string(n);
}

// An empty holder list still gives a usable line, since the system may not reveal who has the
// port.
std::string BusyText(const ScanAttempt& attempt) {
    const std::vector<PortHolder> holders = PortHolders(attempt);
    if (holders.empty()) return "busy (another program holds it)";
    std::string text = "busy (held by ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i) text += ", ";
        // Windows names no process that holds a port, only that a rizconfig does.
        if (holders[i].pid != 0) text += std::to_string(holders[i].pid) + " ";
        text += holders[i].name;
    }
    return text + ")";
}

std::string AttemptLine(const ScanAttempt& attempt) {
    return PortName(attempt) + ": " + DescribeAttempt(attempt);
}

}  // namespace

// A pinned device that is not in the port table has no number: its path names it.
std::string PortName(const ScanAttempt& attempt) {
    if (attempt.number <= 0) return DisplayPath(attempt.path);
    return ComName(attempt.number) + " (" + DisplayPath(attempt.path) + ")";
}

std::string DescribeAttempt(const ScanAttempt& attempt) {
    switch (attempt.result.outcome) {
        case OpenOutcome::Opened:
            return "opened";
        case OpenOutcome::NoDevice:
            return "no such device";
        case OpenOutcome::PermissionDenied:
            return PermissionText(attempt);
        case OpenOutcome::Busy:
            return BusyText(attempt);
        case OpenOutcome::NotATerminal:
            return "not a serial device";
        // Leaves the switch for the line below it, which puts the saved error number into words.
        case OpenOutcome::OtherError:
            break;
    }
    return "other error: " + SystemErrorText(attempt.result.error);
}

// Each turn of the loop handles either one attempt or a whole run of missing ports. With COM50 to
// COM42 missing and COM41 busy, the first turn takes indexes 0 to 8 and writes "COM50..COM42: no
// such device", and the next starts at index 9.
std::string PortReport(const std::vector<ScanAttempt>& attempts) {
    std::string report;
    for (std::size_t i = 0; i < attempts.size();) {
        const ScanAttempt& attempt = attempts[i];
        // One attempt is a pinned device: the line names its path too.
        if (attempt.result.outcome != OpenOutcome::NoDevice || attempts.size() == 1) {
            report += AttemptLine(attempt) + "\n";
            ++i;
            continue;
        }
        // `last` ends on the final missing port of the run. If it has not moved, the run is a
        // single port and is written without a range.
        std::size_t last = i;
        while (last + 1 < attempts.size() &&
               attempts[last + 1].result.outcome == OpenOutcome::NoDevice)
            ++last;
        report += ComName(attempt.number);
        if (last != i) report += ".." + ComName(attempts[last].number);
        report += ": no such device\n";
        i = last + 1;
    }
    // With attempts present the loop writes at least one line, so this is the answer for an empty
    // list. Either way the text ends in a line end, which PortTooltip relies on.
    if (report.empty()) return "no port tried\n";
    return report;
}

std::string PortTooltip(bool portOpen, const std::vector<ScanAttempt>& attempts) {
    if (attempts.empty()) return {};
    std::string tooltip;
    // The attempts outlive the port: after a release the last one still says Opened, so the
    // caller's flag must confirm that the port is open.
    if (portOpen && attempts.back().result.outcome == OpenOutcome::Opened)
        tooltip = DisplayPath(attempts.back().path) + "\n\n";
    tooltip += "Last scan:\n" + PortReport(attempts);
    tooltip.pop_back();  // no empty last line under the tooltip
    return tooltip;
}

// Tests the outcome first, so the system is searched for holders only when the port was busy.
bool HeldByRizconfig(const ScanAttempt& attempt) {
    if (attempt.result.outcome != OpenOutcome::Busy) return false;
    const std::vector<PortHolder> holders = PortHolders(attempt);
    return std::any_of(holders.begin(), holders.end(),
                       [](const PortHolder& h) { return h.name == kRizconfigProcessName; });
}

// Returns at the first refusal, so with COM45 busy and COM41 denied the busy COM45 is the one
// reported.
NoPortReason WhyNoPortOpened(const std::vector<ScanAttempt>& attempts) {
    for (const ScanAttempt& attempt : attempts) {
        if (attempt.result.outcome == OpenOutcome::PermissionDenied)
            return {NoPortCause::PermissionDenied, AttemptLine(attempt)};
        if (attempt.result.outcome == OpenOutcome::Busy)
            return {NoPortCause::Busy, AttemptLine(attempt)};
    }
    if (attempts.empty()) return {NoPortCause::NoDevice, "no port tried"};
    // A lone attempt gets its own line with its path, as a range from a port down to itself would
    // say nothing.
    if (attempts.size() == 1) return {NoPortCause::NoDevice, AttemptLine(attempts.front())};
    const std::string range =
        "from " + ComName(attempts.front().number) + " down to " + ComName(attempts.back().number);
    // Separates a scan that met no device from one that met something unusable, such as a file
    // that is no serial device. The cause is NoDevice for both, and only the text differs.
    const bool allMissing = std::all_of(attempts.begin(), attempts.end(), [](const auto& a) {
        return a.result.outcome == OpenOutcome::NoDevice;
    });
    if (allMissing) return {NoPortCause::NoDevice, "no serial device " + range};
    return {NoPortCause::NoDevice,
            "no serial port opened " + range + " (rizconfig --ports-report tells why for each)"};
}
