#include "window/config_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "link/link.h"
#include "link/port_report.h"
#include "operations/heartbeat.h"
#include "operations/relay_service.h"
#include "ui_config_window.h"
#include "window/control_states.h"
#include "window/error_box.h"

bool ConfigRead = false;

namespace {

// Starting a running timer would restart its count: a second "Open port" within 2 s must not
// push the configuration read further away.
void StartIfStopped(QTimer& timer) {
    if (!timer.isActive()) timer.start();
}

}  // namespace

TForm5::TForm5(const QString& firstArgument, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm5>()) {
    ui_->setupUi(this);
    // A request of another run that waits at the relay goes before this window's own tick.
    gate_.SetRequestWaiting([this] { return relay_ && relay_->RequestWaiting(); });
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(353, 248);
    // Tahoma where installed; else a condensed sans of about its width, so captions fit.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(11);
    setFont(font);
    QFont bold = font;
    bold.setBold(true);
    ui_->Label2->setFont(bold);
    ui_->RadioGroup1->AdoptItems();
    ui_->RadioGroup2->AdoptItems();
    ui_->RadioGroup1->PlaceInTabOrder(ui_->SpinEdit1, ui_->Button2);
    ui_->RadioGroup2->PlaceInTabOrder(ui_->Button8, nullptr);
    ui_->SpinEdit1->raise();  // it lies over the start-mode group, beside its second item
    // These labels take the size of their text, growing to the right.
    ui_->Label3->adjustSize();
    ui_->Label4->adjustSize();
    timer1_.setInterval(kConfigDelayMs);
    timer2_.setInterval(kCyclePeriodMs);
    SetEventPump([] { QCoreApplication::processEvents(); });
    ConnectHandlers();
    MyOnCreate(firstArgument);
}

TForm5::~TForm5() = default;

std::function<void()> TForm5::Command(void (TForm5::*handler)()) {
    return [this, handler] {
        gate_.RunOrQueue(
            [this, handler] { RunHandler(this, [this, handler] { (this->*handler)(); }); },
            ExchangeGate::AtClose::RunBeforeRelease);
    };
}

void TForm5::ConnectHandlers() {
    auto direct = [this](void (TForm5::*handler)()) {
        return [this, handler] { RunHandler(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(ui_->Button1, &QPushButton::clicked, this, direct(&TForm5::ButtonClose));
    connect(ui_->Button2, &QPushButton::clicked, this, Command(&TForm5::OpenPort));
    connect(ui_->Button3, &QPushButton::clicked, this, direct(&TForm5::ClosePort));
    connect(ui_->Button5, &QPushButton::clicked, this, Command(&TForm5::WriteButton));
    connect(ui_->Button6, &QPushButton::clicked, this, Command(&TForm5::Start));
    connect(ui_->Button7, &QPushButton::clicked, this, Command(&TForm5::Stop));
    connect(ui_->Button8, &QPushButton::clicked, this, Command(&TForm5::Ping));
    connect(ui_->RadioGroup1, &RadioGroup::itemClicked, this, direct(&TForm5::RadioGroup1Click));
    connect(&timer1_, &QTimer::timeout, this, direct(&TForm5::Timer1Timer));
    connect(&timer2_, &QTimer::timeout, this, direct(&TForm5::Timer2Timer));
}

void TForm5::MyOnCreate(const QString& firstArgument) {
    OpenPort();
    if (IsAliveArgument(firstArgument.toStdString())) {
        if (PortOpen) {
            startupHeartbeatWritten_ = SendStartupHeartbeat();
            MyOnClose();
            finishedAtCreate_ = true;
        }
        return;
    }
    StartIfStopped(timer2_);
    ReFresh();
}

void TForm5::OpenPort() {
    if (PortOpen) ReleasePortAndRelay();
    PortNumber = kScanStartNumber;
    OpenFirstComPort(PortNumber);
    ListenForRequests();
    portTooltip_ = QString::fromStdString(PortTooltip(PortOpen, LastScanAttempts()));
    ui_->Label2->setText(QStringLiteral("Waiting for read ..."));
    ReFresh();
    StartIfStopped(timer1_);
    StartIfStopped(timer2_);
}

void TForm5::ClosePort() {
    timer1_.stop();
    timer2_.stop();
    // Clicks queued behind the last exchange still go out, in order, before the release.
    if (gate_.Busy()) {
        gate_.CutRunning([this] {
            ReleasePortAndRelay();
            ReFresh();
        });
    } else if (PortOpen) {
        gate_.ReleaseAfterQueuedClicks([this] { ReleasePortAndRelay(); });
    }
    ConfigRead = false;
    // Told again without the device: the port is let go here or right after the running
    // exchange.
    portTooltip_ = QString::fromStdString(PortTooltip(false, LastScanAttempts()));
    ReFresh();
}

void TForm5::ListenForRequests() {
    StopListening();  // the name of a relay from an earlier opening is given up first
    if (!PortOpen || LastScanAttempts().empty()) return;
    relay_ =
        RelayService::Start(LastScanAttempts().back().path, gate_,
                            [this](std::chrono::milliseconds after, ExchangeGate::Command command) {
                                QTimer::singleShot(after, this, std::move(command));
                            });
    if (!relay_) return;  // the requests of other runs then find the port busy, as before
    // Settings written for another run: the fields show the device's values again, as read.
    relay_->OnSettingsWritten([this] {
        QTimer::singleShot(0, this, [this] {
            gate_.RunOrQueue([this] {
                RunHandler(this, [this] {
                    if (PortOpen && ConfigRead) ReadConfig();
                });
            });
        });
    });
    relayNotifier_ =
        std::make_unique<QSocketNotifier>(relay_->WakeDescriptor(), QSocketNotifier::Read);
    connect(relayNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        // A port let go of by any other way than ours takes its relay with it.
        if (!PortOpen) {
            StopListening();
            return;
        }
        relay_->Serve();
    });
}

// Released first, then the relay closed: a request that comes during the release's drain waits
// in the gate and is then told the port is gone, so its run opens the port itself.
void TForm5::ReleasePortAndRelay() {
    ReleasePort();
    StopListening();
}

void TForm5::StopListening() {
    // The notifier may be the one whose signal runs this: it goes once control is back in
    // the event loop, and hears nothing more meanwhile.
    if (relayNotifier_) {
        relayNotifier_->setEnabled(false);
        relayNotifier_.release()->deleteLater();
    }
    relay_.reset();
}

void TForm5::ButtonClose() {
    close();
}

void TForm5::RadioGroup1Click() {
    ReFresh();
}

void TForm5::MyOnClose() {
    ClosePort();
}

void TForm5::closeEvent(QCloseEvent* event) {
    RunHandler(this, [this] { MyOnClose(); });
    event->accept();
}

void TForm5::ReFresh() {
    const ControlStates states =
        DeriveControlStates(PortOpen, PortNumber, ConfigRead, ui_->RadioGroup1->ItemIndex());
    Ui::TForm5& ui = *ui_;
    ui.Label1->setText(QString::fromStdString(states.portCaption));
    ui.Label1->adjustSize();  // the label grows to the right from its left edge
    // The caption stays as it is; what the scan met at each port is one hover away.
    ui.Label1->setToolTip(portTooltip_);
    ui.Label3->setEnabled(states.deviceControls);
    ui.Label4->setEnabled(states.deviceControls);
    ui.Button3->setEnabled(states.closePort);
    ui.Button5->setEnabled(states.deviceControls);
    ui.Button2->setEnabled(states.openPort);
    ui.Button6->setEnabled(states.deviceControls);
    ui.Button7->setEnabled(states.deviceControls);
    ui.Button8->setEnabled(states.deviceControls);
    ui.RadioGroup1->setEnabled(states.deviceControls);
    ui.RadioGroup2->setEnabled(states.deviceControls);
    ui.SpinEdit1->setEnabled(states.delayedStartEnabled);
    ui.SpinEdit1->setVisible(states.delayedStartVisible);
    ui.SpinEdit2->setEnabled(states.deviceControls);
    ui.SpinEdit3->setEnabled(states.deviceControls);
}

void TForm5::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!placed_) {
        placed_ = true;
        CenterOnPrimaryScreen();
        ui_->Button1->setFocus();
    }
}

// Centred on the primary screen's whole area, task bar included, but never above or left of
// the desktop.
void TForm5::CenterOnPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    const QRect desktop = screen->virtualGeometry();
    const QSize size = frameGeometry().size();
    const int left = std::max(area.left() + (area.width() - size.width()) / 2, desktop.left());
    const int top = std::max(area.top() + (area.height() - size.height()) / 2, desktop.top());
    move(left, top);
}
