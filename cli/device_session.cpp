#include "cli/device_session.h"

#include "exit_statuses.h"
#include "link/link.h"
#include "operations/device_timing.h"
#include "operations/relay_service.h"

namespace {
int endedBy = 0;
}

DeviceSession::DeviceSession(std::optional<PinnedDevice> pinned) : pinned_(std::move(pinned)) {
    endedBy = 0;
}

DeviceSession::~DeviceSession() {
    // Queued work (a relayed heartbeat) still goes out before the port is let go.
    loop_.RunQueued();
    {
        // A request that comes during the release's drain waits for it, and is then told the
        // port is gone: its run opens the port itself.
        ExchangeGate::Exchange release(gate());
        ReleasePort();
    }
    loop_.RunQueued();
    if (relay_) loop_.Unwatch(relay_->WakeDescriptor());
    relay_.reset();
    endedBy = loop_.EndSignal();
}

int DeviceSession::Open(std::optional<RelayRequest>* holder) {
    PortAcquisition port = AcquirePort(pinned_, holder != nullptr);
    if (port.outcome == PortAcquisition::Outcome::Held) {
        *holder = std::move(port.holder);
        return kExitDone;
    }
    if (!port.opened()) return port.status;
    relay_ = RelayListener::Listen(PortPath());
    if (relay_) {
        loop_.Watch(relay_->WakeDescriptor(), [this] { ServeHeartbeatRequests(*relay_, gate()); });
    }
    if (!loop_.IdleFor(kSettleAfterOpen)) return kEndedBySignal;
    return kExitDone;
}

int LastEndSignal() {
    return endedBy;
}
