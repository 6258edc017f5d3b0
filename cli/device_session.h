// A subcommand's hold on the device, as the window holds it: the command line's loop, the port
// (pinned or scanned), and the 2 s the device is given after the port opens before it is first
// asked anything. The port is released when the session ends.
#pragma once

#include <optional>

#include "cli/holder_loop.h"
#include "cli/port_choice.h"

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
    // stderr), or kEndedBySignal.
    int Open();

    HolderLoop& loop() { return loop_; }
    ExchangeGate& gate() { return loop_.gate(); }

private:
    std::optional<PinnedDevice> pinned_;
    HolderLoop loop_;
};

// The end signal a run was stopped by, 0 for none; kept after the session has gone.
int LastEndSignal();
