#include "cli/tell.h"

#include <cstdio>

#include "link/link.h"
#include "link/port_report.h"
#include "operations/escape.h"

void TellAboutPort(const std::string& what) {
    // The port that opened is the last attempt the scan kept (a pinned device is its only one).
    const auto& attempts = LastScanAttempts();
    const std::string port = attempts.empty() ? std::string() : PortName(attempts.back()) + ": ";
    std::fprintf(stderr, "rizconfig: %s%s\n", port.c_str(), what.c_str());
}

void TellUnreadable(const std::string& failure, const std::string& raw) {
    TellAboutPort(failure + "; reply: \"" + CEscaped(raw) + "\"");
}

void TellWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "rizconfig: warning: %s\n", warning.c_str());
}
