#include "operations/device_session.h"

#include <cstdio>

#include "exit_statuses.h"
#include "link/link.h"
#include "operations/device_timing.h"
#include "operations/relay_service.h"

namespace {

int endedBy = 0;

void TellOnStderr(const std::string& line) {
    std::fprintf(stderr, "rizconfig: %s\n", line.c_str());
}

}  // namespace

DeviceSession::DeviceSession(std::optional<PinnedDevice> pinned, HolderLoop* loop)
    : pinned_(std::move(pinned)),
      ownLoop_(loop ? nullptr : std::make_unique<HolderLoop>()),
      loop_(loop ? *loop : *ownLoop_),
      tell_(TellOnStderr) {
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
    if (!port.opened()) {
        tell_("no port opened: " + port.line);
        return port.status;
    }
    relay_ = RelayListener::Listen(::PortPath());
    if (relay_) {
        loop_.Watch(relay_->WakeDescriptor(), [this] { ServeHeartbeatRequests(*relay_, gate()); });
    }
    if (!loop_.IdleFor(kSettleAfterOpen)) return kEndedBySignal;
    return kExitDone;
}

void DeviceSession::ServeQueued() {
    loop_.RunQueued();
}

std::optional<ReplyBuffer> DeviceSession::QueryConfiguration() {
    auto reply = ::QueryConfiguration(gate());
    ServeQueued();
    return reply;
}

std::optional<CycleReply> DeviceSession::QueryCycleState() {
    auto reply = ::QueryCycleState(gate());
    ServeQueued();
    return reply;
}

bool DeviceSession::WriteSettings(const DeviceSettings& settings) {
    if (Stopped()) return false;
    const bool sent = ::WriteSettings(gate(), [&settings] { return settings; });
    ServeQueued();
    return sent;
}

bool DeviceSession::DrainThenSend(std::string_view frame) {
    if (Stopped()) return false;
    const bool sent = ::DrainThenSend(gate(), frame);
    ServeQueued();
    return sent;
}

bool DeviceSession::Gone() const {
    return PortGone();
}

std::string DeviceSession::PortLabel() const {
    return ::PortLabel();
}

std::string DeviceSession::PortPath() const {
    return ::PortPath();
}

int LastEndSignal() {
    return endedBy;
}
