// The cycle-state query on every 100 ms tick: "M?" out, wait for 4 bytes (or 101 polls of
// 5 ms), then the digits among the first four bytes are the state.

#include <chrono>
#include <thread>

#include "link/frames.h"
#include "link/link.h"
#include "operations/replies.h"
#include "ui_config_window.h"
#include "window/config_window.h"

std::uint8_t CycleState = 0;

namespace {

constexpr int kPolls = 101;
constexpr auto kPollSleep = std::chrono::milliseconds(5);

}  // namespace

void TForm5::Timer2Timer() {
    if (!ConfigRead) return;
    // A tick that comes due inside another exchange is skipped; the next one follows in 100 ms.
    if (gate_.Busy()) return;
    ReadMode();
    ui_->RadioGroup2->SetItemIndex(static_cast<int>(CycleState) - 1);
}

void TForm5::ReadMode() {
    if (!PortOpen) return;
    ExchangeGate::Exchange exchange(gate_);
    DrainInput();
    if (gate_.Cut()) return;
    // The reply is read over the query, and the first four bytes are examined: where a short
    // reply did not reach, the query's own bytes stand, and they hold no digit.
    ReplyBuffer buffer = ReplyBuffer::From(frames::kCycleQuery);
    WritePort(buffer.data.data(), buffer.length);

    int waiting = 0;
    for (int poll = 0; poll < kPolls; ++poll) {
        if (!PumpAndContinue()) return;
        std::this_thread::sleep_for(kPollSleep);
        waiting = BytesWaiting();
        if (waiting >= frames::kCycleReplyLength) break;
    }
    ReadPort(buffer.data.data(),
             static_cast<std::uint8_t>(std::min<int>(waiting, ReplyBuffer::kCapacity)));
    if (const auto state = ParseCycleReply(buffer)) CycleState = *state;
}
