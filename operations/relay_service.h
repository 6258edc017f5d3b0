// The holder's side of the heartbeat relay, for every face that holds the port (the window, the
// command line's subcommands): each request taken from the listener becomes a heartbeat written
// between exchanges, never inside one. It waits in the gate like a click and goes out right
// after the running exchange, with no drain before it (as the heartbeat start's own), and the
// requester is told whether the line took all three bytes.
#pragma once

#include "link/heartbeat_relay.h"
#include "operations/exchange_gate.h"

// Call when the listener's wake descriptor is readable.
void ServeHeartbeatRequests(RelayListener& listener, ExchangeGate& gate);
