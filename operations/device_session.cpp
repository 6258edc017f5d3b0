#include "operations/device_session.h"

#include <cstdio>
#include <utility>

#include "exit_statuses.h"
#include "link/frames.h"
#include "link/link.h"
#include "operations/device_timing.h"
#include "operations/heartbeat_start.h"
#include "operations/relay_timing.h"

namespace {

int endedBy = 0;

// A holder that lets go while another one takes the port, and so on: past this many, the run
// gives up rather than chase the port.
constexpr int kMostRetakes = 4;
// A watch through a holder hears of every state it reads: 100 ms apart, longer while it runs a
// configuration wait or writes the settings.
constexpr auto kWatchSilenceLimit = std::chrono::seconds(5);

void TellOnStderr(const std::string& line) {
    std::fprintf(stderr, "rizconfig: %s\n", line.c_str());
}

std::chrono::milliseconds AnswerLimit(const RelayCall& call) {
    return call.verb == RelayVerb::Heartbeat ? kHolderHeartbeatLimit : kHolderExchangeLimit;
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
    watch_.reset();
    // Queued work (a relayed heartbeat) still goes out before the port is let go.
    loop_.RunQueued();
    if (PortOpen) {
        // A request that comes during the release's drain waits for it, and is then told the
        // port is gone: its run opens the port itself.
        ExchangeGate::Exchange release(gate());
        ReleasePort();
    }
    loop_.RunQueued();
    if (service_) loop_.Unwatch(service_->WakeDescriptor());
    service_.reset();
    endedBy = loop_.EndSignal();
}

int DeviceSession::Open() {
    PortAcquisition port = AcquirePort(pinned_);
    if (port.outcome == PortAcquisition::Outcome::Held) {
        held_ = true;
        heldPort_ = port.port;
        holder_ = port.holder->Holder();
        return kExitDone;
    }
    held_ = false;
    if (!port.opened()) {
        tell_("no port opened: " + port.line);
        return port.status;
    }
    service_ =
        RelayService::Start(port.port.path, gate(),
                            [this](std::chrono::milliseconds after, ExchangeGate::Command command) {
                                loop_.RunAfter(after, std::move(command));
                            });
    if (service_) loop_.Watch(service_->WakeDescriptor(), [this] { Serve(); });
    if (!loop_.IdleFor(kSettleAfterOpen)) return kEndedBySignal;
    return kExitDone;
}

void DeviceSession::Serve() {
    // A port let go of by a release takes its service with it.
    if (service_) service_->Serve();
}

void DeviceSession::ServeQueued() {
    loop_.RunQueued();
}

void DeviceSession::Fail(RelayAnswer answer) {
    const HeartbeatResult failure =
        HolderFailure(answer, holder_.value_or(RelayHolder{}), heldPort_);
    tell_(failure.line);
    failure_ = failure.status;
}

std::optional<RelayResult> DeviceSession::Relay(const RelayCall& call) {
    bool untrustedMet = false;
    for (int round = 0; round < kMostRetakes; ++round) {
        if (Interrupted() || !held_) return std::nullopt;
        std::optional<RelayRequest> relay = ReachRelay(heldPort_.path);
        RelayResult result{RelayAnswer::Released, {}};
        if (relay) {
            holder_ = relay->Holder();
            result = relay->Ask(call, kHolderTakenLimit, AnswerLimit(call), loop_.WakeDescriptor());
            holder_ = relay->Holder();
        }
        switch (result.answer) {
            case RelayAnswer::Written:
            case RelayAnswer::NotWritten:
            case RelayAnswer::Reply:
                return result;
            case RelayAnswer::Interrupted:
                return std::nullopt;
            case RelayAnswer::Untrusted:
                // A holder met just after it closed the port still listens for a moment, and
                // no longer has the device: the port is free by then. Met twice, it is not that.
                if (std::exchange(untrustedMet, true)) {
                    Fail(result.answer);
                    return std::nullopt;
                }
                [[fallthrough]];
            case RelayAnswer::Released:
                // The port is free again, or held by another: take it as at the start.
                if (const int status = Open()) {
                    if (status != kEndedBySignal) failure_ = status;
                    return std::nullopt;
                }
                continue;
            case RelayAnswer::Refused:
            case RelayAnswer::NoAnswer:
                Fail(result.answer);
                return std::nullopt;
        }
    }
    Fail(RelayAnswer::Released);
    return std::nullopt;
}

std::optional<RelayResult> DeviceSession::RelayWatch() {
    bool untrustedMet = false;
    for (int round = 0; round < kMostRetakes; ++round) {
        if (Interrupted() || !held_) return std::nullopt;
        RelayResult result{RelayAnswer::Released, {}};
        if (watch_) {
            result = watch_->Next(kWatchSilenceLimit, loop_.WakeDescriptor());
        } else if ((watch_ = ReachRelay(heldPort_.path))) {
            holder_ = watch_->Holder();
            result = watch_->Ask({RelayVerb::Watch, {}}, kHolderTakenLimit, kWatchSilenceLimit,
                                 loop_.WakeDescriptor());
            holder_ = watch_->Holder();
        }
        switch (result.answer) {
            case RelayAnswer::Reply:
                return result;
            case RelayAnswer::Interrupted:
                return std::nullopt;
            case RelayAnswer::Refused:
            case RelayAnswer::NoAnswer:
                watch_.reset();
                Fail(result.answer);
                return std::nullopt;
            case RelayAnswer::Untrusted:
                // As for a single request: once, the port may have just been let go of.
                if (std::exchange(untrustedMet, true)) {
                    watch_.reset();
                    Fail(result.answer);
                    return std::nullopt;
                }
                [[fallthrough]];
            default:
                // Let go of: take the port as at the start, and follow whoever has it then.
                watch_.reset();
                if (const int status = Open()) {
                    if (status != kEndedBySignal) failure_ = status;
                    return std::nullopt;
                }
                continue;
        }
    }
    Fail(RelayAnswer::Released);
    return std::nullopt;
}

std::optional<ReplyBuffer> DeviceSession::QueryConfiguration() {
    if (held_) {
        if (const auto relayed = Relay({RelayVerb::ConfigQuery, {}}))
            return ReplyBuffer::From(relayed->payload);
        if (held_ || Interrupted()) return std::nullopt;
    }
    auto reply = ::QueryConfiguration(gate());
    ServeQueued();
    return reply;
}

std::optional<CycleReply> DeviceSession::QueryCycleState() {
    if (held_) {
        if (const auto relayed = following_ ? RelayWatch() : Relay({RelayVerb::CycleQuery, {}}))
            return DecodeCycleReply(relayed->payload);
        if (held_ || Interrupted()) return std::nullopt;
    }
    auto reply = ::QueryCycleState(gate());
    if (reply && service_) service_->Publish(*reply);
    ServeQueued();
    return reply;
}

bool DeviceSession::WriteSettings(const DeviceSettings& settings) {
    if (Interrupted()) return false;
    if (held_) {
        const RelayCall call{
            RelayVerb::WriteSettings,
            {settings.startMode, settings.delay, settings.waiting, settings.reset}};
        if (const auto relayed = Relay(call)) return relayed->answer == RelayAnswer::Written;
        if (held_ || Interrupted()) return false;
    }
    const bool sent = ::WriteSettings(gate(), [&settings] { return settings; });
    ServeQueued();
    return sent;
}

FrameSent DeviceSession::DrainThenSend(std::string_view frame) {
    if (Interrupted()) return FrameSent::NotTried;
    const bool heartbeat = frame == frames::kHeartbeat;
    if (held_) {
        const RelayVerb verb = heartbeat                 ? RelayVerb::SendHeartbeat
                               : frame == frames::kStart ? RelayVerb::SendStart
                                                         : RelayVerb::SendStop;
        if (const auto relayed = Relay({verb, {}}))
            return relayed->answer == RelayAnswer::Written ? FrameSent::Whole
                                                           : FrameSent::NotWritten;
        if (held_ || Interrupted()) return FrameSent::NotTried;
    }
    // From the stop on, another run's heartbeat through this holder would arm the device again
    // (in the autostart mode): refused until a start goes out.
    if (service_ && !heartbeat) service_->RefuseHeartbeats(frame == frames::kStop);
    const FrameSent sent = ::DrainThenSend(gate(), frame, heartbeat);
    ServeQueued();
    return sent;
}

int DeviceSession::Interrupted() const {
    if (loop_.EndSignal() != 0) return kEndedBySignal;
    return failure_;
}

bool DeviceSession::Gone() const {
    return !held_ && PortGone();
}

std::optional<RelayHolder> DeviceSession::Holder() const {
    if (!held_) return std::nullopt;
    return holder_;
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
