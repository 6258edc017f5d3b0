#include "cli/heartbeat_start.h"

#include <cstdio>

#include "link/port_report.h"
#include "operations/heartbeat_start.h"

std::optional<int> SendHeartbeatStart(const std::optional<PinnedDevice>& pinned) {
    const HeartbeatResult heartbeat =
        SendHeartbeat([&pinned](const auto& stopAt) { return OpenChosenPort(pinned, stopAt); });
    if (heartbeat.outcome == HeartbeatOutcome::NoPort) return std::nullopt;
    if (!heartbeat.line.empty()) std::fprintf(stderr, "rizconfig: %s\n", heartbeat.line.c_str());
    return heartbeat.status;
}

// Looking up who holds a busy port reads /proc, so only the runs that end without a port ask.
int ReportNoPort() {
    const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
    std::fprintf(stderr, "rizconfig: no heartbeat sent: %s\n", reason.line.c_str());
    return NoPortStatus(reason.cause);
}

int HeartbeatStartWithoutWindow() {
    if (const std::optional<int> status = SendHeartbeatStart(std::nullopt)) return *status;
    return ReportNoPort();
}
