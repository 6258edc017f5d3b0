#include "operations/heartbeat_start.h"

#include <chrono>
#include <memory>

#include "exit_statuses.h"
#include "link/port_report.h"
#include "operations/heartbeat.h"
#include "operations/relay_timing.h"

std::string HolderText(const RelayHolder& holder) {
    // Unknown only when its queue of connections stayed full, so no connection was made.
    if (holder.pid == 0) return "a rizconfig";
    return std::to_string(holder.pid) + " " + holder.name;
}

HeartbeatResult NotWritten(const std::string& where) {
    return {HeartbeatOutcome::NotWritten, kExitNotWritten,
            "heartbeat not written: the line did not take it (" + where + ")"};
}

HeartbeatResult HolderFailure(RelayAnswer answer, const RelayHolder& holder,
                              const ScanAttempt& port) {
    const std::string heldBy = PortName(port) + ": held by " + HolderText(holder);
    switch (answer) {
        case RelayAnswer::Refused:
            return {HeartbeatOutcome::Refused, kExitPermissionDenied,
                    heldBy + ", which refused the request: this user may not use the device"};
        case RelayAnswer::NoAnswer:
            return {HeartbeatOutcome::HolderSilent, kExitBusy,
                    heldBy + ", which did not answer within " +
                        std::to_string(kHolderTakenLimit.count() / 1000) + " s"};
        case RelayAnswer::Untrusted:
            return {HeartbeatOutcome::HolderUntrusted, kExitBusy,
                    PortName(port) + ": busy; its relay is held by " + HolderText(holder) +
                        " (user " + holder.user +
                        "), which may not use the device: " + "not asked"};
        default:
            break;
    }
    return {HeartbeatOutcome::HolderLetGo, kExitBusy,
            heldBy + ", which let go of the port before it was done"};
}

HeartbeatResult AskHolder(RelayRequest& relay, const ScanAttempt& port) {
    const RelayResult result =
        relay.Ask({RelayVerb::Heartbeat, {}}, kHolderTakenLimit, kHolderHeartbeatLimit);
    switch (result.answer) {
        case RelayAnswer::Written:
            return {HeartbeatOutcome::Written, kExitDone, {}};
        case RelayAnswer::NotWritten:
            if (result.payload == kNotWrittenAfterStop)
                return {HeartbeatOutcome::NotWritten, kExitNotWritten,
                        "no heartbeat sent: " + PortName(port) + ": held by " +
                            HolderText(relay.Holder()) +
                            ", which has just stopped the device (a start arms it again)"};
            [[fallthrough]];
        case RelayAnswer::Reply:
            return NotWritten(PortName(port) + ", held by " + HolderText(relay.Holder()));
        default:
            break;
    }
    HeartbeatResult failure = HolderFailure(result.answer, relay.Holder(), port);
    failure.line = "no heartbeat sent: " + failure.line;
    return failure;
}

HeartbeatResult SendHeartbeat(const PortOpener& open) {
    HeartbeatResult result;
    // A holder that lets go of the port (closed, ended) before writing leaves it free: the
    // next scan opens it, or finds the next holder. So does one met just after it closed the
    // port, whose relay still listens: it no longer has the device, so it is not asked. Twice
    // is the end of it.
    for (int round = 0; round < 2; ++round) {
        PortAcquisition port = OpenOrFindHolder(open);
        if (port.opened()) {
            // Other runs that come meanwhile wait for this one's 0.1 s; they are told the port
            // is free once it has been released.
            const std::unique_ptr<RelayListener> listening = RelayListener::Listen(port.port.path);
            const bool written = SendStartupHeartbeat();
            ReleasePort();
            if (!written) return NotWritten(PortName(port.port));
            return {HeartbeatOutcome::Written, kExitDone, {}};
        }
        if (!port.holder) return {HeartbeatOutcome::NoPort, kExitNoDevice, {}};
        result = AskHolder(*port.holder, port.port);
        if (result.outcome != HeartbeatOutcome::HolderLetGo &&
            result.outcome != HeartbeatOutcome::HolderUntrusted)
            return result;
    }
    return result;
}
