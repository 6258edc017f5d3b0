// The configuration window: the port state, the device's settings, its cycle state, and the
// buttons that open and close the port and command the device. Its layout comes from
// config_window.ui; the exchanges its timers and buttons run live in operations/.
//
//   MyOnCreate   open the port, then either send the heartbeat of a "/ALIVE" start or go on
//   OpenPort     release any port, scan from COM50 down, start both timers
//   ClosePort    stop the timers, release the port, forget the configuration
//   (the relay)  while the port is open, other runs' requests (a scheduler's heartbeat, the
//                subcommands' exchanges) run between this window's exchanges
//   ReFresh      apply the one rule for enabled and visible controls
//   Timer1Timer  once per opening, 2 s after it: read the configuration
//   Timer2Timer  every 100 ms once the configuration is read: read the cycle state
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "operations/device_timing.h"
#include "operations/exchange_gate.h"
#include "operations/relay_service.h"

namespace Ui {
class TForm5;
}

// Set by the configuration read, cleared by ClosePort; it gates the cycle-state polling and
// the device controls.
extern bool ConfigRead;
// The last cycle state the device reported, 0 before any; kept across port closings.
extern std::uint8_t CycleState;

class TForm5 : public QWidget {
    Q_OBJECT

public:
    // The device's pace, shared with the command line.
    static constexpr int kConfigDelayMs = static_cast<int>(kSettleAfterOpen.count());
    static constexpr int kCyclePeriodMs = static_cast<int>(kCyclePeriod.count());

    explicit TForm5(const QString& firstArgument = {}, QWidget* parent = nullptr);
    ~TForm5() override;

    // A "/ALIVE" start found a port at creation, sent its heartbeat and released the port:
    // the window must not be shown and the process ends.
    bool FinishedAtCreate() const { return finishedAtCreate_; }
    // Whether that heartbeat went out whole.
    bool StartupHeartbeatWritten() const { return startupHeartbeatWritten_; }

    Ui::TForm5& ui() { return *ui_; }
    QTimer& Timer1() { return timer1_; }
    QTimer& Timer2() { return timer2_; }
    const ExchangeGate& Gate() const { return gate_; }

    void OpenPort();
    void ClosePort();
    void ButtonClose();
    void RadioGroup1Click();
    void ReFresh();
    void Timer1Timer();
    void Timer2Timer();
    void ReadConfig();
    void ReadMode();
    void WriteButton();
    void Start();
    void Stop();
    void Ping();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MyOnCreate(const QString& firstArgument);
    // The port and the relay of other runs' requests come and go together.
    void ListenForRequests();
    void StopListening();
    void ReleasePortAndRelay();
    void MyOnClose();
    void ConnectHandlers();
    void CenterOnPrimaryScreen();
    // A click's command: run through the error box wrapper, after any running exchange.
    std::function<void()> Command(void (TForm5::*handler)());

    std::unique_ptr<Ui::TForm5> ui_;
    QTimer timer1_;
    QTimer timer2_;
    // Queued commands run through this window's event loop, and never after it is gone.
    ExchangeGate gate_{
        [this](ExchangeGate::Command command) { QTimer::singleShot(0, this, std::move(command)); }};
    // The port label's tooltip: what the last scan met, told when the scan ran and again when
    // the port is closed, never on a mere refresh (it looks into /proc and the user database).
    QString portTooltip_;
    // While the port is open: other rizconfig runs' requests (a scheduler's "/ALIVE", the
    // subcommands), run between this window's exchanges, so that holding the port never starves
    // the watchdog nor shuts out the command line.
    std::unique_ptr<RelayService> relay_;
    std::unique_ptr<QSocketNotifier> relayNotifier_;
    bool finishedAtCreate_ = false;
    bool startupHeartbeatWritten_ = false;
    bool placed_ = false;
};
