// The configuration window in the system's own controls: the same controls, handlers and rules
// as the Qt window (window/), the same exchanges (operations/), one thread, one message loop.
//
//   MyOnCreate   open the port, then either send the heartbeat of a "/ALIVE" start or go on
//   OpenPort     release any port, scan from COM50 down, start both timers
//   ClosePort    stop the timers, release the port, forget the configuration
//   (the relay)  while the port is open, other runs' requests (a scheduler's heartbeat, the
//                subcommands' exchanges) run between this window's exchanges
//   ReFresh      apply the one rule for enabled and visible controls (window/control_states.h)
//   Timer1Timer  once per opening, 2 s after it: read the configuration
//   Timer2Timer  every 100 ms once the configuration is read: read the cycle state
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "operations/exchange_gate.h"
#include "operations/relay_service.h"
#include "window_win32/controls.h"

extern bool ConfigRead;
extern std::uint8_t CycleState;

class TForm5 {
public:
    static constexpr UINT_PTR kTimer1 = 1;  // 2000 ms, stopped by its own first tick
    static constexpr UINT_PTR kTimer2 = 2;  // 100 ms

    explicit TForm5(const std::string& firstArgument);
    ~TForm5();
    TForm5(const TForm5&) = delete;
    TForm5& operator=(const TForm5&) = delete;

    // False where the system could make no window (no display under wine): nothing else ran.
    bool Made() const { return window_ != nullptr; }
    // A "/ALIVE" start found a port at creation, sent its heartbeat and released the port.
    bool FinishedAtCreate() const { return finishedAtCreate_; }
    bool StartupHeartbeatWritten() const { return startupHeartbeatWritten_; }

    // Shows the window and runs the message loop until it closes.
    void ShowAndRun();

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

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void MyOnCreate(const std::string& firstArgument);
    void MyOnClose();
    void OnCommand(int id, int code);
    void CenterOnPrimaryScreen();
    // Every tick and click enters here: a failure ends the handler and shows the error box.
    void RunHandler(const std::function<void()>& handler);
    // A click's command: after any running exchange.
    void Command(void (TForm5::*handler)());
    // Handles every pending message, then returns (the exchanges' waits call it).
    void PumpEvents();
    void Dispatch(MSG& message);
    void ServeRelayIfWaiting();
    void StartTimer(UINT_PTR id, UINT interval);
    void StopTimer(UINT_PTR id);
    void Post(ExchangeGate::Command command);
    void Later(std::chrono::milliseconds after, ExchangeGate::Command command);
    void RunPosted();
    void ListenForRequests();
    void StopListening();
    void ReleasePortAndRelay();

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT boldFont_ = nullptr;
    Label Label1, Label3, Label4;
    ActivityLine Label2;
    HWND Button1 = nullptr, Button2 = nullptr, Button3 = nullptr, Button5 = nullptr,
         Button6 = nullptr, Button7 = nullptr, Button8 = nullptr;
    SpinField SpinEdit1, SpinEdit2, SpinEdit3;
    RadioGroup RadioGroup1, RadioGroup2;
    HWND lastFocus_ = nullptr;
    bool timer1Running_ = false;
    bool timer2Running_ = false;

    ExchangeGate gate_{[this](ExchangeGate::Command command) { Post(std::move(command)); }};
    std::deque<ExchangeGate::Command> posted_;
    std::map<UINT_PTR, ExchangeGate::Command> later_;
    UINT_PTR nextLaterId_ = 100;
    std::unique_ptr<RelayService> relay_;
    bool quitAsked_ = false;
    bool closed_ = false;
    bool finishedAtCreate_ = false;
    bool startupHeartbeatWritten_ = false;
};
