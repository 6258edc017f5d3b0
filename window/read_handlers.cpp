// The configuration query, two seconds after each port opening: "C?" out, wait for more than 14
// bytes (or 101 polls of 10 ms), 50 ms more for stragglers, then every field into its control.

#include <QString>
#include <algorithm>
#include <chrono>
#include <thread>

#include "link/frames.h"
#include "link/link.h"
#include "operations/replies.h"
#include "ui_config_window.h"
#include "window/config_window.h"
#include "window/error_box.h"

namespace {

constexpr int kPolls = 101;
constexpr auto kPollSleep = std::chrono::milliseconds(10);
constexpr auto kStragglerSleep = std::chrono::milliseconds(50);

// Every byte as one character, as a single-byte code page shows it.
QString ReplyText(const ReplyBuffer& reply) {
    return QString::fromLatin1(reinterpret_cast<const char*>(reply.data.data()), reply.length);
}

}  // namespace

void TForm5::Timer1Timer() {
    timer1_.stop();
    if (gate_.Busy()) {
        // Read right after the running exchange, unless the port has been closed and opened
        // again by then: that opening's own tick reads it.
        gate_.RunOrQueue([this] {
            RunHandler(this, [this] {
                if (!timer1_.isActive()) Timer1Timer();
            });
        });
        return;
    }
    ReadConfig();
    ReFresh();
}

void TForm5::ReadConfig() {
    if (!PortOpen) return;
    ExchangeGate::Exchange exchange(gate_);
    DrainInput();
    if (gate_.Cut()) return;
    const ReplyBuffer query = ReplyBuffer::From(frames::kConfigQuery);
    WritePort(query.data.data(), query.length);

    for (int poll = 0; poll < kPolls; ++poll) {
        if (!PumpAndContinue()) return;
        std::this_thread::sleep_for(kPollSleep);
        if (BytesWaiting() > frames::kConfigReplyMinimum) break;
    }
    std::this_thread::sleep_for(kStragglerSleep);

    // More than the buffer holds: the first 255 bytes are the reply, the rest is left for
    // the next drain.
    ReplyBuffer reply;
    reply.length = static_cast<std::uint8_t>(
        std::clamp<int>(BytesWaiting(), 0, static_cast<int>(ReplyBuffer::kCapacity)));
    ReadPort(reply.data.data(), reply.length);
    ui_->Label2->setText(ReplyText(reply));
    ConfigRead = true;

    // Each field goes into its control as soon as it converts (low 8 bits); a field that does
    // not convert ends the read there, with the reply left on show.
    const ConfigReply parsed = ParseConfigReply(reply);
    auto lowByte = [](std::int32_t value) { return static_cast<int>(value & 0xFF); };
    SpinField* fields[] = {ui_->SpinEdit2, ui_->SpinEdit3, ui_->SpinEdit1};
    for (std::size_t i = 0; i < parsed.values.size(); ++i) {
        if (i < std::size(fields)) {
            fields[i]->SetValue(lowByte(parsed.values[i]));
        } else {
            ui_->RadioGroup1->SetItemIndex(lowByte(parsed.values[i]) - 1);
        }
    }
    if (parsed.failure) throw ConversionError(*parsed.failure);
    ReFresh();
    ui_->Label2->clear();
}
