// The heartbeat of a "/ALIVE" start, wherever the port is: written by this run when the port
// opens, or asked of the rizconfig that holds it. A port held by rizconfig counts as the port
// that opened: the scan stops there, so the heartbeat never goes to a lower port, and no second
// window comes up while the first one holds the device.
//
//   AskHolder      one heartbeat through the holder's relay: taken within 2 s, written soon after
//   SendHeartbeat  open (the caller's way: the scan, or a pinned device), stopping at a held
//                  port, then write or ask, and release; what became of the heartbeat. While
//                  this run holds the port it listens, so that other runs wait for its 0.1 s
//                  instead of finding the port busy.
#pragma once

#include <optional>
#include <string>

#include "link/link.h"
#include "link/relay_channel.h"
#include "operations/port_choice.h"

enum class HeartbeatOutcome {
    Written,          // by this run, or by the holder
    NotWritten,       // the line or the device did not take all three bytes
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

// The holder's name as the lines give it: "812 rizconfig".
std::string HolderText(const RelayHolder& holder);
// The result of a heartbeat that the line at `where` did not take.
HeartbeatResult NotWritten(const std::string& where);
// What the holder's answer to any request means for the run that asked, when it is no success:
// the status and line of a refusal, a silence or an untrusted relay (NoPort when it let go).
HeartbeatResult HolderFailure(RelayAnswer answer, const RelayHolder& holder,
                              const ScanAttempt& port);
HeartbeatResult AskHolder(RelayRequest& relay, const ScanAttempt& port);

HeartbeatResult SendHeartbeat(const PortOpener& open);
