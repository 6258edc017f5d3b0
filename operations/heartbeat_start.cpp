#include "operations/heartbeat_start.h"

#include <pwd.h>

#include <chrono>

#include "exit_statuses.h"
#include "link/port_report.h"
#include "operations/heartbeat.h"

namespace {

// A scheduler's heartbeat must end in its own time; the holder's answer comes within 1.3 s
// even when the request lands in a configuration wait.
constexpr auto kHolderAnswerLimit = std::chrono::seconds(2);

// Unknown only when its queue of connections stayed full, so no connection was made.
std::string HolderText(const RelayHolder& holder) {
    if (holder.pid == 0) return "a rizconfig";
    return std::to_string(holder.pid) + " " + holder.name;
}

std::string UserName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

}  // namespace

HeartbeatResult NotWritten(const std::string& where) {
    return {HeartbeatOutcome::NotWritten, kExitNotWritten,
            "heartbeat not written: the line did not take it (" + where + ")"};
}

std::optional<RelayRequest> ReachHolder(const ScanAttempt& attempt) {
    // Only a port that is there but did not open for us can be held: busy, or, for a user who
    // may not use it, refused (the holder then says so rather than the scan going on below it).
    const OpenOutcome why = attempt.result.outcome;
    if (why != OpenOutcome::Busy && why != OpenOutcome::PermissionDenied) return std::nullopt;
    return ReachRelay(attempt.path);
}

std::function<bool(const ScanAttempt&)> StopAtHolder(std::optional<RelayRequest>& holder) {
    return [&holder](const ScanAttempt& attempt) {
        holder = ReachHolder(attempt);
        return holder.has_value();
    };
}

HeartbeatResult AskHolder(RelayRequest& relay, const ScanAttempt& port) {
    const RelayAnswer answer = relay.Ask(kHolderAnswerLimit);
    const RelayHolder& holder = relay.Holder();
    const std::string heldBy = PortName(port) + ": held by " + HolderText(holder);
    switch (answer) {
        case RelayAnswer::Written:
            return {HeartbeatOutcome::Written, kExitDone, {}};
        case RelayAnswer::NotWritten:
            return NotWritten(PortName(port) + ", held by " + HolderText(holder));
        case RelayAnswer::Refused:
            return {HeartbeatOutcome::Refused, kExitPermissionDenied,
                    "no heartbeat sent: " + heldBy +
                        ", which refused the request: this user may not use the device"};
        case RelayAnswer::NoAnswer:
            return {HeartbeatOutcome::HolderSilent, kExitBusy,
                    "no heartbeat sent: " + heldBy + ", which did not answer within " +
                        std::to_string(kHolderAnswerLimit.count()) + " s"};
        case RelayAnswer::Untrusted:
            return {HeartbeatOutcome::HolderUntrusted, kExitBusy,
                    "no heartbeat sent: " + PortName(port) +
                        ": busy; its heartbeat relay is held by " + HolderText(holder) + " (user " +
                        UserName(holder.uid) + "), which may not use the device: not asked"};
        case RelayAnswer::Released:
            break;
    }
    return {HeartbeatOutcome::HolderLetGo, kExitBusy,
            "no heartbeat sent: " + heldBy + ", which let go of the port before writing"};
}

HeartbeatResult SendHeartbeat(const PortOpener& open) {
    HeartbeatResult result;
    // A holder that lets go of the port (closed, ended) before writing leaves it free: the
    // next scan opens it, or finds the next holder. Twice is the end of it.
    for (int round = 0; round < 2; ++round) {
        std::optional<RelayRequest> relay;
        const bool opened = open(StopAtHolder(relay));
        const auto& attempts = LastScanAttempts();
        const ScanAttempt port = attempts.empty() ? ScanAttempt{} : attempts.back();
        if (opened) {
            const bool written = SendStartupHeartbeat();
            ReleasePort();
            if (!written) return NotWritten(PortName(port));
            return {HeartbeatOutcome::Written, kExitDone, {}};
        }
        if (!relay) return {HeartbeatOutcome::NoPort, kExitNoDevice, {}};
        result = AskHolder(*relay, port);
        if (result.outcome != HeartbeatOutcome::HolderLetGo) return result;
    }
    return result;
}
