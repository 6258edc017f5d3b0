#include "cli/device_session.h"

#include "exit_statuses.h"
#include "link/link.h"
#include "operations/device_timing.h"

namespace {
int endedBy = 0;
}

DeviceSession::DeviceSession(std::optional<PinnedDevice> pinned) : pinned_(std::move(pinned)) {
    endedBy = 0;
}

DeviceSession::~DeviceSession() {
    // Queued work (a relayed heartbeat) still goes out before the port is let go.
    loop_.RunQueued();
    ReleasePort();
    endedBy = loop_.EndSignal();
}

int DeviceSession::Open() {
    const PortAcquisition port = AcquirePort(pinned_);
    if (!port.opened()) return port.status;
    if (!loop_.IdleFor(kSettleAfterOpen)) return kEndedBySignal;
    return kExitDone;
}

int LastEndSignal() {
    return endedBy;
}
