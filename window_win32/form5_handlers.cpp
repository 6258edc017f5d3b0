// The window's reads and commands. Timer1, two seconds after each port opening: the
// configuration, every field into its control. Timer2, every 100 ms once it is read: the cycle
// state. The device buttons: no command reads an answer. The exchanges themselves are in
// operations/exchanges.h, the same for the Qt window and the command line.

#include <optional>

#include "link/frames.h"
#include "link/link.h"
#include "operations/exchanges.h"
#include "operations/replies.h"
#include "operations/shown_values.h"
#include "window_win32/form5.h"

std::uint8_t CycleState = 0;

namespace {

// The reply's bytes as the system's code page shows them.
std::string ReplyText(const ReplyBuffer& reply) {
    const std::string bytes(reinterpret_cast<const char*>(reply.data.data()), reply.length);
    return Narrow(FromCodePage(bytes));
}

}  // namespace

void TForm5::Timer1Timer() {
    StopTimer(kTimer1);
    if (gate_.Busy()) {
        // Read right after the running exchange, unless the port has been closed and opened
        // again by then: that opening's own tick reads it.
        gate_.RunOrQueue([this] {
            RunHandler([this] {
                if (!timer1Running_) Timer1Timer();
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
    Label2.SetText(ReplyText(*reply));
    ConfigRead = true;

    // Each field goes into its control as soon as it converts (low 8 bits); a field that does
    // not convert ends the read there, with the reply left on show.
    const ConfigReply parsed = ParseConfigReply(*reply);
    SpinField* fields[] = {&SpinEdit2, &SpinEdit3, &SpinEdit1};
    for (std::size_t i = 0; i < parsed.values.size(); ++i) {
        if (i < std::size(fields)) {
            fields[i]->SetValue(LowByte(parsed.values[i]));
        } else {
            RadioGroup1.SetItemIndex(LowByte(parsed.values[i]) - 1);
        }
    }
    if (parsed.failure) throw ConversionError(*parsed.failure);
    ReFresh();
    Label2.SetText({});
}

void TForm5::Timer2Timer() {
    // A tick that comes due inside another exchange, or while a relayed request or a click
    // waits for its turn, is skipped; the next one follows in 100 ms.
    if (!gate_.TimerWorkMayRun()) return;
    // A device that has gone away is let go, as "Close port" would.
    if (PortGone()) {
        ClosePort();
        return;
    }
    if (!ConfigRead) return;
    ReadMode();
    RadioGroup2.SetItemIndex(static_cast<int>(CycleState) - 1);
}

void TForm5::ReadMode() {
    const std::optional<CycleReply> reply = QueryCycleState(gate_);
    if (!reply) return;
    // Other runs that watch the device through this window hear every state it reads.
    if (relay_) relay_->Publish(*reply);
    if (const auto state = ParseCycleReply(reply->firstBytes)) CycleState = *state;
}

void TForm5::WriteButton() {
    if (!PortOpen) return;
    Label2.SetText("Writing...");
    // The values as the controls show them when the frames go out.
    WriteSettings(gate_, [this] {
        return DeviceSettings{RadioGroup1.ItemIndex() + 1, SpinEdit1.Value(), SpinEdit2.Value(),
                              SpinEdit3.Value()};
    });
    Label2.SetText({});
}

void TForm5::Start() {
    DrainThenSend(gate_, frames::kStart);
}

void TForm5::Stop() {
    DrainThenSend(gate_, frames::kStop);
}

void TForm5::Ping() {
    DrainThenSend(gate_, frames::kHeartbeat);
}
