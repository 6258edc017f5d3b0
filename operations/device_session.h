// One run's hold on the device, for the faces without a window (the subcommands, the feeder's
// settings): the port (pinned or scanned), the 2 s the device is given after the port opens
// before it is first asked anything, and the window's exchanges run on it one at a time. While
// it holds the port, other runs' requests (a scheduler's "/ALIVE") are served between its
// exchanges. The port is released when the session ends.
//
//   Open                 take the port and let the device settle
//   QueryConfiguration   the window's exchanges (operations/exchanges.h) on this session's port;
//   QueryCycleState      requests that came meanwhile are served right after each one
//   WriteSettings
//   DrainThenSend
//   Gone                 the device went away (unplugged)
//   Stopped              an end signal came: the run is to end, nothing more goes out
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/heartbeat_relay.h"
#include "operations/exchanges.h"
#include "operations/holder_loop.h"
#include "operations/port_choice.h"

// A run that stopped early for an end signal returns this; the program then ends by that
// signal, as an interrupted command does.
inline constexpr int kEndedBySignal = -1;

class DeviceSession {
public:
    // Where the session tells why no port opened; stderr with the program's name by default.
    using Tell = std::function<void(const std::string& line)>;

    // On `loop` when given (a process with a loop of its own), else on a loop of its own.
    explicit DeviceSession(std::optional<PinnedDevice> pinned, HolderLoop* loop = nullptr);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    void SetTell(Tell tell) { tell_ = std::move(tell); }

    // Opens the port and lets the device settle: kExitDone, a no-port status (with its line
    // told), or kEndedBySignal. Given `holder`, a port that another rizconfig holds stops the
    // scan: its relay is put there, nothing is opened, and the result is kExitDone.
    int Open(std::optional<RelayRequest>* holder = nullptr);

    std::optional<ReplyBuffer> QueryConfiguration();
    std::optional<CycleReply> QueryCycleState();
    // False when nothing went out: no port, or an end signal came before the first frame.
    bool WriteSettings(const DeviceSettings& settings);
    bool DrainThenSend(std::string_view frame);

    bool Gone() const;
    bool Stopped() const { return loop_.EndSignal() != 0; }

    std::string PortLabel() const;
    std::string PortPath() const;

    HolderLoop& loop() { return loop_; }
    ExchangeGate& gate() { return loop_.gate(); }

private:
    // Requests served while the exchange ran were queued behind it: they go out now, before
    // the run's next exchange.
    void ServeQueued();

    std::optional<PinnedDevice> pinned_;
    std::unique_ptr<HolderLoop> ownLoop_;
    HolderLoop& loop_;
    std::unique_ptr<RelayListener> relay_;
    Tell tell_;
};

// The end signal a run was stopped by, 0 for none; kept after the session has gone.
int LastEndSignal();
