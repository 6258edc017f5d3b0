// The window's two reads. Timer1, two seconds after each port opening: the configuration,
// every field into its control. Timer2, every 100 ms once it is read: the cycle state. The
// exchanges themselves are in operations/exchanges.h.

#include <QString>

#include "link/link.h"
#include "operations/exchanges.h"
#include "operations/replies.h"
#include "ui_config_window.h"
#include "window/config_window.h"
#include "window/error_box.h"

std::uint8_t CycleState = 0;

namespace {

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
    const std::optional<ReplyBuffer> reply = QueryConfiguration(gate_);
    if (!reply) return;
    ui_->Label2->setText(ReplyText(*reply));
    ConfigRead = true;

    // Each field goes into its control as soon as it converts (low 8 bits); a field that does
    // not convert ends the read there, with the reply left on show.
    const ConfigReply parsed = ParseConfigReply(*reply);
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

void TForm5::Timer2Timer() {
    // A tick that comes due inside another exchange, or while a relayed request or a click
    // waits for its turn, is skipped; the next one follows in 100 ms.
    if (!gate_.TimerWorkMayRun()) return;
    // A device that has gone away is let go, as "Close port" would: the window then says the
    // port is not open, and "Open port" finds the device once it is back.
    if (PortGone()) {
        ClosePort();
        return;
    }
    if (!ConfigRead) return;
    ReadMode();
    ui_->RadioGroup2->SetItemIndex(static_cast<int>(CycleState) - 1);
}

void TForm5::ReadMode() {
    const std::optional<CycleReply> reply = QueryCycleState(gate_);
    if (!reply) return;
    // Other runs that watch the device through this window hear every state it reads.
    if (relay_) relay_->Publish(*reply);
    if (const auto state = ParseCycleReply(reply->firstBytes)) CycleState = *state;
}
