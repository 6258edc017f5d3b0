#include "operations/relay_service.h"

#include <cstdint>
#include <memory>

#include "link/frames.h"
#include "link/link.h"

namespace {

void WriteWhenFree(ExchangeGate& gate, std::shared_ptr<RelayTicket> ticket) {
    // Between exchanges, never inside one: the gate runs it now or right after the running one.
    gate.RunOrQueue([&gate, ticket] {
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
