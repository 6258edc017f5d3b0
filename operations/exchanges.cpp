#include "operations/exchanges.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "link/frames.h"
#include "link/link.h"
#include "operations/heartbeat.h"

namespace {

constexpr int kPolls = 101;
constexpr auto kConfigPollSleep = std::chrono::milliseconds(10);
constexpr auto kStragglerSleep = std::chrono::milliseconds(50);
constexpr auto kCyclePollSleep = std::chrono::milliseconds(5);
constexpr auto kPaintPause = std::chrono::milliseconds(50);
constexpr auto kFrameSpacing = std::chrono::milliseconds(100);

bool Send(std::string_view frame) {
    const ReplyBuffer bytes = ReplyBuffer::From(frame);
    return WritePort(bytes.data.data(), bytes.length);
}

bool PumpAndContinue(const ExchangeGate& gate) {
    PumpEvents();
    return !gate.Cut();
}

std::uint8_t ReplyLength(int waiting) {
    return static_cast<std::uint8_t>(std::clamp<int>(waiting, 0, ReplyBuffer::kCapacity));
}

}  // namespace

std::optional<ReplyBuffer> QueryConfiguration(ExchangeGate& gate) {
    if (!PortOpen) return std::nullopt;
    ExchangeGate::Exchange exchange(gate);
    DrainInput();
    if (gate.Cut()) return std::nullopt;
    Send(frames::kConfigQuery);

    for (int poll = 0; poll < kPolls; ++poll) {
        if (!PumpAndContinue(gate)) return std::nullopt;
        std::this_thread::sleep_for(kConfigPollSleep);
        if (BytesWaiting() > frames::kConfigReplyMinimum) break;
    }
    std::this_thread::sleep_for(kStragglerSleep);

    // More than the buffer holds: the first 255 bytes are the reply, the rest is left for the
    // next drain.
    ReplyBuffer reply;
    reply.length = ReplyLength(BytesWaiting());
    ReadPort(reply.data.data(), reply.length);
    return reply;
}

std::optional<CycleReply> QueryCycleState(ExchangeGate& gate) {
    if (!PortOpen) return std::nullopt;
    ExchangeGate::Exchange exchange(gate);
    DrainInput();
    if (gate.Cut()) return std::nullopt;
    // The reply is read over the query, and the first four bytes are examined: where a short
    // reply did not reach, the query's own bytes stand, and they hold no digit.
    CycleReply reply{ReplyBuffer::From(frames::kCycleQuery), {}};
    Send(reply.firstBytes.view());

    int waiting = 0;
    for (int poll = 0; poll < kPolls; ++poll) {
        if (!PumpAndContinue(gate)) return std::nullopt;
        std::this_thread::sleep_for(kCyclePollSleep);
        waiting = BytesWaiting();
        if (waiting >= frames::kCycleReplyLength) break;
    }
    const std::size_t got = ReadPort(reply.firstBytes.data.data(), ReplyLength(waiting));
    reply.received.assign(reinterpret_cast<const char*>(reply.firstBytes.data.data()), got);
    return reply;
}

bool WriteSettings(ExchangeGate& gate, const std::function<DeviceSettings()>& settingsNow) {
    if (!PortOpen) return false;
    ExchangeGate::Exchange exchange(gate);
    if (!PumpAndContinue(gate)) return false;
    std::this_thread::sleep_for(kPaintPause);
    if (gate.Cut()) return false;
    // No events between the four frames: the device takes them as one setting.
    const DeviceSettings settings = settingsNow();
    const std::pair<char, int> sequence[] = {
        {frames::kStartMode, settings.startMode},
        {frames::kDelayedStart, settings.delay},
        {frames::kWaitingTime, settings.waiting},
        {frames::kResetTime, settings.reset},
    };
    for (const auto& [letter, value] : sequence) {
        Send(frames::SettingFrame(letter, value));
        std::this_thread::sleep_for(kFrameSpacing);
    }
    DrainInput();
    return true;
}

FrameSent DrainThenSend(ExchangeGate& gate, std::string_view frame, bool waitUntilTaken) {
    if (!PortOpen) return FrameSent::NotTried;
    ExchangeGate::Exchange exchange(gate);
    DrainInput();
    if (gate.Cut()) return FrameSent::NotTried;
    // Counted before it is written: a stop cut short may still have reached the device.
    if (frame == frames::kStop) gate.CountStopSent();
    if (!Send(frame)) return FrameSent::NotWritten;
    if (waitUntilTaken && !WaitUntilSent(kHeartbeatTakenLimit, true)) return FrameSent::NotWritten;
    return FrameSent::Whole;
}
