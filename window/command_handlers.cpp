// The device buttons. No command reads an answer: "Write config" drains at its end, the others
// leave the answer to the drain that starts the next exchange. The exchanges themselves are in
// operations/exchanges.h.

#include "link/frames.h"
#include "link/link.h"
#include "operations/exchanges.h"
#include "ui_config_window.h"
#include "window/config_window.h"

void TForm5::WriteButton() {
    if (!PortOpen) return;
    ui_->Label2->setText(QStringLiteral("Writing..."));
    // The values as the controls show them when the frames go out.
    WriteSettings(gate_, [this] {
        return DeviceSettings{ui_->RadioGroup1->ItemIndex() + 1, ui_->SpinEdit1->Value(),
                              ui_->SpinEdit2->Value(), ui_->SpinEdit3->Value()};
    });
    ui_->Label2->clear();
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
