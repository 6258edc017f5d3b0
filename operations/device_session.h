// One run's hold on the device, for the faces without a window (the subcommands, the feeder's
// settings): the port (pinned or scanned) and the window's exchanges run on it one at a time.
//
// Where the port is free, the session opens it, gives the device the 2 s it is given after an
// opening before it is first asked anything, and, while it holds the port, serves other runs'
// requests between its exchanges. Where another rizconfig holds it (a window, a subcommand),
// the scan stops there and every exchange is run by that holder, through its gate, between its
// own exchanges; the results are the same bytes, so every face reports the same. A holder that
// lets go meanwhile leaves the port free: the session then opens it itself and goes on.
//
//   Open                 take the port (or find its holder) and let the device settle
//   QueryConfiguration   the window's exchanges (operations/exchanges.h) on this session's port
//   QueryCycleState
//   WriteSettings
//   DrainThenSend
//   FollowCycleState     for a watch: each QueryCycleState is then the next state read (through a
//                        holder: each state the holder reads), paced by whoever holds the port
//   Interrupted          the run is to end now: an end signal came (kEndedBySignal), or the
//                        holder refused or stopped answering (its status, the line told)
//   Gone                 the device went away (unplugged)
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/relay_channel.h"
#include "operations/exchanges.h"
#include "operations/holder_loop.h"
#include "operations/port_choice.h"
#include "operations/relay_service.h"

// A run that stopped early for an end signal returns this; the program then ends by that
// signal, as an interrupted command does.
inline constexpr int kEndedBySignal = -1;

class DeviceSession {
public:
    // Where the session tells why no port opened or a holder failed it; stderr with the
    // program's name by default.
    using Tell = std::function<void(const std::string& line)>;

    // On `loop` when given (a process with a loop of its own), else on a loop of its own.
    explicit DeviceSession(std::optional<PinnedDevice> pinned, HolderLoop* loop = nullptr);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    void SetTell(Tell tell) { tell_ = std::move(tell); }

    // kExitDone, a no-port status (with its line told), or kEndedBySignal.
    int Open();

    std::optional<ReplyBuffer> QueryConfiguration();
    std::optional<CycleReply> QueryCycleState();
    // False when nothing went out: no port, or the run is to end.
    bool WriteSettings(const DeviceSettings& settings);
    // A heartbeat counts as sent once the device has taken it.
    FrameSent DrainThenSend(std::string_view frame);

    void FollowCycleState() { following_ = true; }
    // Whether the run paces its own cycle-state reads (it holds the port) or the holder does.
    bool PacesItself() const { return !held_; }

    int Interrupted() const;
    bool Gone() const;
    // Through another rizconfig: the process that holds the port.
    std::optional<RelayHolder> Holder() const;

    std::string PortLabel() const;
    std::string PortPath() const;

    HolderLoop& loop() { return loop_; }
    ExchangeGate& gate() { return loop_.gate(); }
    // Another run's request waits at this holder's relay, not yet taken.
    bool RequestWaiting() const { return service_ && service_->RequestWaiting(); }

private:
    // Serves other runs while this one holds the port.
    void Serve();
    // Requests served while the exchange ran were queued behind it: they go out now, before
    // the run's next exchange.
    void ServeQueued();
    // One exchange run by the holder; the port is taken again when the holder let go of it.
    // Nothing when the exchange is to run here (the port is now this run's), or the run ends.
    std::optional<RelayResult> Relay(const RelayCall& call);
    std::optional<RelayResult> RelayWatch();
    void Fail(RelayAnswer answer);

    std::optional<PinnedDevice> pinned_;
    std::unique_ptr<HolderLoop> ownLoop_;
    HolderLoop& loop_;
    std::unique_ptr<RelayService> service_;
    Tell tell_;
    // Through a holder: the port as the scan stopped at it, and who holds it.
    bool held_ = false;
    ScanAttempt heldPort_;
    std::optional<RelayHolder> holder_;
    bool following_ = false;
    std::optional<RelayRequest> watch_;
    int failure_ = 0;
};

// The end signal a run was stopped by, 0 for none; kept after the session has gone.
int LastEndSignal();
