// The holder's side of the relay, for every face that holds the port (the window, a subcommand):
// each request taken from the channel runs the window's own exchange through the holder's gate,
// between the holder's exchanges, never inside one, and its result goes back to the requester.
//
//   - a heartbeat goes out like the heartbeat start's own (no drain before it), and counts as
//     written once the device has taken it;
//   - queries, settings, start and stop wait until the device has had its 2 s after the port
//     opened, as the requester's own opening would have waited;
//   - a watch gets every cycle-state reply the holder reads (Publish); while the holder reads
//     none itself, the service asks the device once a period for it;
//   - a port let go of (or the service ended) tells every request still waiting that it was
//     released, and the requester then opens the port itself;
//   - while the holder stops the device, heartbeats are refused (RefuseHeartbeats).
// No toolkit here: the owner says how a command runs later (the window's timers, the command
// line's loop), as it does for the gate.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/relay_channel.h"
#include "operations/exchange_gate.h"
#include "operations/exchanges.h"

class RelayService {
public:
    using Later = std::function<void(std::chrono::milliseconds, ExchangeGate::Command)>;

    // Serving the port just opened at `devicePath`; null when the channel cannot be made (the
    // requests of other runs then find the port busy, as before).
    static std::unique_ptr<RelayService> Start(const std::string& devicePath, ExchangeGate& gate,
                                               Later later);
    ~RelayService();
    RelayService(const RelayService&) = delete;
    RelayService& operator=(const RelayService&) = delete;

    int WakeDescriptor() const;
    // A request waits at the channel, not yet taken (Serve takes it).
    bool RequestWaiting() const;
    // Call when the wake descriptor is readable.
    void Serve();
    // A cycle-state reply the holder read for itself.
    void Publish(const CycleReply& reply);
    // Runs after settings were written for a requester (the window reads them again).
    void OnSettingsWritten(std::function<void()> hook);
    // While true, a requester's heartbeat is answered "not written" and never goes out: the
    // holder is stopping the device, and a heartbeat after its stop would arm the device again.
    void RefuseHeartbeats(bool refuse);

    struct State;

private:
    RelayService(std::unique_ptr<RelayListener> listener, std::shared_ptr<State> state);

    std::unique_ptr<RelayListener> listener_;
    std::shared_ptr<State> state_;
};

// A cycle-state reply as the relay carries it, and back.
std::string EncodeCycleReply(const CycleReply& reply);
CycleReply DecodeCycleReply(const std::string& payload);
