#include "operations/relay_service.h"

#include <cstdint>
#include <memory>

#include "link/frames.h"
#include "link/link.h"

namespace {

void WriteWhenFree(ExchangeGate& gate, std::shared_ptr<RelayTicket> ticket) {
    gate.RunOrQueue([&gate, ticket] {
        // A queued command runs from the owner's loop, and that may be inside the wait of an
        // exchange that started after it was queued: then it waits for that one too.
        if (gate.Busy()) {
            WriteWhenFree(gate, ticket);
            return;
        }
        // Released meanwhile (closed, or the device went away): the requester scans again.
        if (!PortOpen) {
            ticket->Answer(RelayAnswer::Released);
            return;
        }
        ExchangeGate::Exchange exchange(gate);
        const bool written = WritePort(frames::kHeartbeat.data(),
                                       static_cast<std::uint8_t>(frames::kHeartbeat.size()));
        ticket->Answer(written ? RelayAnswer::Written : RelayAnswer::NotWritten);
    });
}

}  // namespace

void ServeHeartbeatRequests(RelayListener& listener, ExchangeGate& gate) {
    for (RelayTicket& ticket : listener.TakeRequests())
        WriteWhenFree(gate, std::make_shared<RelayTicket>(std::move(ticket)));
}
