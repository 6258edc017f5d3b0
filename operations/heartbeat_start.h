// The heartbeat of a "/ALIVE" start, wherever the port is: written by this run when the port
// opens, or asked of the rizconfig that holds it. A port held by rizconfig counts as the port
// that opened: the scan stops there, so the heartbeat never goes to a lower port, and no second
// window comes up while the first one holds the device.
//
//   ReachHolder    for a port that did not open (busy, or refused to this user): the relay of
//                  the rizconfig that holds it, if one listens; the scan stops there
//   AskHolder      one heartbeat through that relay, waiting up to 2 s for the answer
//   SendHeartbeat  open (the caller's way: the scan, or a pinned device) with ReachHolder as the
//                  scan's stop, then write or ask, and release; what became of the heartbeat
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "link/heartbeat_relay.h"
#include "link/link.h"

enum class HeartbeatOutcome {
    Written,          // by this run, or by the holder
    NotWritten,       // the line did not take all three bytes
    NoPort,           // nothing opened and no holder listens: LastScanAttempts tells why
    Refused,          // the holder refused: this user may not use the device
    HolderSilent,     // the holder did not answer in time
    HolderUntrusted,  // the relay belongs to a process that could not open the device
    HolderLetGo,      // the holder let go of the port before writing, also on a second scan
};

struct HeartbeatResult {
    HeartbeatOutcome outcome = HeartbeatOutcome::NoPort;
    int status = 0;    // the exit status that tells it; for NoPort, WhyNoPortOpened's cause does
    std::string line;  // the line for stderr, without the program's name; empty when written
};

std::optional<RelayRequest> ReachHolder(const ScanAttempt& attempt);
// The scan's stop rule that ReachHolder makes: it stops at a held port and keeps its relay in
// `holder`.
std::function<bool(const ScanAttempt&)> StopAtHolder(std::optional<RelayRequest>& holder);
// The result of a heartbeat that the line at `where` did not take.
HeartbeatResult NotWritten(const std::string& where);
HeartbeatResult AskHolder(RelayRequest& relay, const ScanAttempt& port);

// Opens the port, stopping the scan at a port for which `stopAt` says true; true when opened.
using PortOpener = std::function<bool(const std::function<bool(const ScanAttempt&)>& stopAt)>;
HeartbeatResult SendHeartbeat(const PortOpener& open);
