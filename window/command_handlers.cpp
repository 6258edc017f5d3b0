// The device buttons. No command reads an answer: "Write config" drains at its end, the others
// leave the answer to the drain that starts the next exchange.

#include <chrono>
#include <thread>

#include "link/frames.h"
#include "link/link.h"
#include "operations/replies.h"
#include "ui_config_window.h"
#include "window/config_window.h"

namespace {

constexpr auto kFrameSpacing = std::chrono::milliseconds(100);
constexpr auto kPaintPause = std::chrono::milliseconds(50);

void Send(std::string_view frame) {
    const ReplyBuffer bytes = ReplyBuffer::From(frame);
    WritePort(bytes.data.data(), bytes.length);
}

}  // namespace
void TForm5::SendSetting(char letter, int value) {
    Send(frames::SettingFrame(letter, value));
    std::this_thread::sleep_for(kFrameSpacing);
}

void TForm5::WriteButton() {
    if (!PortOpen) return;
    ExchangeGate::Exchange exchange(gate_);
    ui_->Label2->setText(QStringLiteral("Writing..."));
    if (PumpAndContinue()) {
        std::this_thread::sleep_for(kPaintPause);
        // The values as the controls show them now; no events between the four frames.
        SendSetting(frames::kStartMode, ui_->RadioGroup1->ItemIndex() + 1);
        SendSetting(frames::kDelayedStart, ui_->SpinEdit1->Value());
        SendSetting(frames::kWaitingTime, ui_->SpinEdit2->Value());
        SendSetting(frames::kResetTime, ui_->SpinEdit3->Value());
        DrainInput();
    }
    ui_->Label2->clear();
}

// Drain whatever the device said since the last exchange, then send one frame.
void TForm5::DrainThenSend(std::string_view frame) {
    if (!PortOpen) return;
    ExchangeGate::Exchange exchange(gate_);
    DrainInput();
    if (!gate_.Cut()) Send(frame);
}

void TForm5::Start() {
    DrainThenSend(frames::kStart);
}

void TForm5::Stop() {
    DrainThenSend(frames::kStop);
}

void TForm5::Ping() {
    DrainThenSend(frames::kHeartbeat);
}
