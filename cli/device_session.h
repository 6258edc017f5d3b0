// A subcommand's hold on the device, as the window holds it: the command line's loop, the port
// (pinned or scanned), and the 2 s the device is given after the port opens before it is first
// asked anything. While it holds the port, other runs' heartbeats (a scheduler's "/ALIVE") are
// written between its exchanges. The port is released when the session ends.
#pragma once

#include <memory>
#include <optional>

#include "cli/holder_loop.h"
#include "cli/port_choice.h"
#include "link/heartbeat_relay.h"

// A subcommand that stopped early for an end signal returns this; the program then ends by
// that signal, as an interrupted command does.
inline constexpr int kEndedBySignal = -1;

class DeviceSession {
public:
    explicit DeviceSession(std::optional<PinnedDevice> pinned);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the port and lets the device settle: kExitDone, a no-port status (with its line on
    // stderr), or kEndedBySignal. Given `holder`, a port that another rizconfig holds stops the
    // scan: its relay is put there, nothing is opened, and the result is kExitDone.
    int Open(std::optional<RelayRequest>* holder = nullptr);

    HolderLoop& loop() { return loop_; }
    ExchangeGate& gate() { return loop_.gate(); }

private:
    std::optional<PinnedDevice> pinned_;
    HolderLoop loop_;
    std::unique_ptr<RelayListener> relay_;
};

// The end signal a run was stopped by, 0 for none; kept after the session has gone.
int LastEndSignal();
