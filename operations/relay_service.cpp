#include "operations/relay_service.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "link/frames.h"
#include "link/link.h"
#include "operations/device_timing.h"
#include "operations/heartbeat.h"

using Clock = std::chrono::steady_clock;

struct RelayService::State {
    State(ExchangeGate& g, Later l) : gate(g), later(std::move(l)) {}

    ExchangeGate& gate;
    Later later;
    Clock::time_point settledAt = Clock::now() + kSettleAfterOpen;
    std::vector<std::shared_ptr<RelayTicket>> watchers;
    Clock::time_point lastPublished{};
    bool tickerArmed = false;
    std::function<void()> settingsWritten;
    bool heartbeatsRefused = false;
};

namespace {

using State = RelayService::State;
using Ticket = std::shared_ptr<RelayTicket>;

// While a watch runs and the holder reads no cycle state itself, the service asks for one when
// the last is this old: more than a period, so a holder that polls is never doubled.
constexpr auto kWatchQuiet = kCyclePeriod * 3 / 2;

void Answer(const Ticket& ticket, FrameSent sent) {
    switch (sent) {
        case FrameSent::Whole:
            ticket->Answer(RelayAnswer::Written);
            break;
        case FrameSent::NotWritten:
            ticket->Answer(RelayAnswer::NotWritten);
            break;
        case FrameSent::NotTried:
            ticket->Answer(RelayAnswer::Released);
            break;
    }
}

void PublishTo(State& state, const CycleReply& reply) {
    state.lastPublished = Clock::now();
    const std::string payload = EncodeCycleReply(reply);
    std::erase_if(state.watchers, [&payload](const Ticket& t) { return !t->Send(payload); });
}

// The exchange a request asks for, run when the gate lets it: the holder's own exchanges, never
// a copy of them. A port let go of meanwhile, or a service ended, tells the requester so.
void RunRequest(const std::weak_ptr<State>& weak, const Ticket& ticket,
                unsigned long stopsWhenQueued) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state || !PortOpen) {
        ticket->Answer(RelayAnswer::Released);
        return;
    }
    ExchangeGate& gate = state->gate;
    const RelayCall& call = ticket->call();
    // Decided when its turn comes: a heartbeat queued behind the holder's stop is refused too,
    // and so is one queued behind any stop that went out meanwhile (a relayed one, a click):
    // it was asked for before that stop, and would arm the device again after it.
    const bool heartbeat =
        call.verb == RelayVerb::Heartbeat || call.verb == RelayVerb::SendHeartbeat;
    if (heartbeat && (state->heartbeatsRefused || gate.StopsSent() != stopsWhenQueued))
        return ticket->Answer(RelayAnswer::NotWritten, kNotWrittenAfterStop);
    switch (call.verb) {
        case RelayVerb::Heartbeat: {
            // As the heartbeat start writes it: no drain before it.
            ExchangeGate::Exchange exchange(gate);
            const bool written = WritePort(frames::kHeartbeat.data(),
                                           static_cast<std::uint8_t>(frames::kHeartbeat.size())) &&
                                 WaitUntilSent(kHeartbeatTakenLimit, true);
            ticket->Answer(written ? RelayAnswer::Written : RelayAnswer::NotWritten);
            return;
        }
        case RelayVerb::ConfigQuery: {
            const std::optional<ReplyBuffer> reply = QueryConfiguration(gate);
            if (!reply) return ticket->Answer(RelayAnswer::Released);
            return ticket->Answer(RelayAnswer::Reply, reply->view());
        }
        case RelayVerb::CycleQuery: {
            const std::optional<CycleReply> reply = QueryCycleState(gate);
            if (!reply) return ticket->Answer(RelayAnswer::Released);
            ticket->Answer(RelayAnswer::Reply, EncodeCycleReply(*reply));
            if (const auto alive = weak.lock()) PublishTo(*alive, *reply);
            return;
        }
        case RelayVerb::WriteSettings: {
            const DeviceSettings settings{call.values[0], call.values[1], call.values[2],
                                          call.values[3]};
            if (!WriteSettings(gate, [&settings] { return settings; }))
                return ticket->Answer(RelayAnswer::Released);
            ticket->Answer(RelayAnswer::Written);
            if (const auto alive = weak.lock(); alive && alive->settingsWritten)
                alive->settingsWritten();
            return;
        }
        case RelayVerb::SendStart:
            return Answer(ticket, DrainThenSend(gate, frames::kStart));
        case RelayVerb::SendStop:
            return Answer(ticket, DrainThenSend(gate, frames::kStop));
        case RelayVerb::SendHeartbeat:
            return Answer(ticket, DrainThenSend(gate, frames::kHeartbeat, true));
        case RelayVerb::Watch:
            return;  // kept by the service, never run
    }
}

void Enqueue(const std::weak_ptr<State>& weak, const Ticket& ticket) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return ticket->Answer(RelayAnswer::Released);
    const unsigned long stops = state->gate.StopsSent();
    state->gate.RunOrQueue([weak, ticket, stops] { RunRequest(weak, ticket, stops); });
}

// After the device's 2 s from the opening, as the requester's own opening would have waited.
void WhenSettled(const std::shared_ptr<State>& state, ExchangeGate::Command command) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(state->settledAt - Clock::now());
    if (left.count() <= 0) return command();
    state->later(left, std::move(command));
}

void ArmWatchTicker(const std::shared_ptr<State>& state) {
    if (state->tickerArmed || state->watchers.empty()) return;
    state->tickerArmed = true;
    std::weak_ptr<State> weak = state;
    state->later(kCyclePeriod, [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s) return;
        s->tickerArmed = false;
        std::erase_if(s->watchers, [](const Ticket& t) { return !t->Open(); });
        const auto now = Clock::now();
        if (!s->watchers.empty() && now >= s->settledAt && now - s->lastPublished >= kWatchQuiet &&
            !s->gate.Busy() && PortOpen) {
            s->gate.RunOrQueue([weak] {
                const auto alive = weak.lock();
                if (!alive) return;
                if (const auto reply = QueryCycleState(alive->gate))
                    if (const auto still = weak.lock()) PublishTo(*still, *reply);
            });
        }
        if (const auto again = weak.lock()) ArmWatchTicker(again);
    });
}

}  // namespace

std::string EncodeCycleReply(const CycleReply& reply) {
    return std::string(reply.firstBytes.view()) + reply.received;
}

CycleReply DecodeCycleReply(const std::string& payload) {
    const std::size_t examined = std::min<std::size_t>(payload.size(), frames::kCycleReplyLength);
    return {ReplyBuffer::From(std::string_view(payload).substr(0, examined)),
            payload.substr(examined)};
}

std::unique_ptr<RelayService> RelayService::Start(const std::string& devicePath, ExchangeGate& gate,
                                                  Later later) {
    std::unique_ptr<RelayListener> listener = RelayListener::Listen(devicePath);
    if (!listener) return nullptr;
    return std::unique_ptr<RelayService>(
        new RelayService(std::move(listener), std::make_shared<State>(gate, std::move(later))));
}

RelayService::RelayService(std::unique_ptr<RelayListener> listener, std::shared_ptr<State> state)
    : listener_(std::move(listener)), state_(std::move(state)) {}

RelayService::~RelayService() {
    for (const Ticket& watcher : state_->watchers)
        watcher->Answer(RelayAnswer::Released);
}

int RelayService::WakeDescriptor() const {
    return listener_->WakeDescriptor();
}

bool RelayService::RequestWaiting() const {
    return listener_->RequestWaiting();
}

void RelayService::Serve() {
    const std::weak_ptr<State> weak = state_;
    for (RelayTicket& taken : listener_->TakeRequests()) {
        auto ticket = std::make_shared<RelayTicket>(std::move(taken));
        switch (ticket->call().verb) {
            case RelayVerb::Heartbeat:
                // Between exchanges, never inside one: now, or right after the running one.
                Enqueue(weak, ticket);
                break;
            case RelayVerb::Watch:
                state_->watchers.push_back(ticket);
                ArmWatchTicker(state_);
                break;
            default:
                WhenSettled(state_, [weak, ticket] { Enqueue(weak, ticket); });
                break;
        }
    }
}

void RelayService::Publish(const CycleReply& reply) {
    PublishTo(*state_, reply);
}

void RelayService::OnSettingsWritten(std::function<void()> hook) {
    state_->settingsWritten = std::move(hook);
}

void RelayService::RefuseHeartbeats(bool refuse) {
    state_->heartbeatsRefused = refuse;
}
