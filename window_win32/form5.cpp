/*
 * Builds a fixed-size configuration window for a device on a COM port and runs its message loop.
 * The constructor makes the window and its controls, opens the port, and then either sends one
 * heartbeat and closes or leaves the loop to ShowAndRun. Messages reach Handle; the device
 * buttons' commands pass through gate_, which hands work back through Post to run from the loop.
 * Waits inside an exchange call PumpEvents, so a handler can be entered while another is still on
 * the stack; closed_, posted_ and later_ are therefore updated before the code they guard runs.
 * ReFresh derives the state of the controls from PortOpen, PortNumber, ConfigRead and the start
 * mode.
 */
#include "window_win32/form5.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "link/link.h"
#include "operations/device_timing.h"
#include "operations/heartbeat.h"
#include "window/control_states.h"
#include "window/error_text.h"

// Cleared by ClosePort whether or not a port was open. While it is false, a notice of settings
// written for another run does not read the device again.
bool ConfigRead = false;

namespace {

constexpr wchar_t kWindowClass[] = L"rizconfigTForm5";
constexpr wchar_t kCaption[] = L"ZodadAva RIZ config";
constexpr int kClientWidth = 353;
constexpr int kClientHeight = 248;

// Commands handed to the window's own loop, one per message.
constexpr UINT kRunPosted = WM_APP + 1;

// Control ids: above IDOK and IDCANCEL, which the dialog keys send.
enum ControlId : int {
    kButton1 = 101,
    kButton2 = 102,
    kButton3 = 103,
    kButton5 = 105,
    kButton6 = 106,
    kButton7 = 107,
    kButton8 = 108,
    kSpinEdit1 = 201,  // each field's arrows take the id after its own
    kSpinEdit2 = 203,
    kSpinEdit3 = 205,
    // Items count up from these ids: the two start modes take 301 and 302, the five cycle states
    // 311 to 315. A group that grows must not run into the next range, because OnCommand finds the
    // group by id.
    kRadioGroup1 = 301,
    kRadioGroup2 = 311,
};

// The id travels in the menu parameter, as Win32 expects for a child window, and comes back in the
// low word of WM_COMMAND's wParam.
HWND MakeButton(HWND parent, Place place, const wchar_t* caption, int id, HFONT font) {
    HWND button = ::CreateWindowExW(
        0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON,
        place.left, place.top, place.width, place.height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return button;
}

// Tahoma 8 point: 11 pixels high at 96 dpi.
HFONT MakeFont(int weight) {
    // A negative height asks for the height of the characters without the internal leading: 8 * 96
    // / 72 = 10.67, rounded to 11.
    return ::CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

// The call returns the number of characters written, without the terminator, and the second resize
// cuts the buffer to that. On failure the count is 0 and the result is an empty string.
std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return Narrow(path);
}

}  // namespace

TForm5::TForm5(const std::string& firstArgument) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm5::WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
    // Win32 takes a system colour as a class brush in the form index + 1, so that index 0 is not
    // mistaken for no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);

    // A fixed dialog frame: no resizing, no minimize or maximize box.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    const DWORD extendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // The client size grows to the outer size here, and left and top turn negative. With a border
    // of 3 at each side the frame runs from -3 to 356, so the width passed on is 356 - (-3) = 359.
    RECT frame{0, 0, kClientWidth, kClientHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    window_ = ::CreateWindowExW(extendedStyle, kWindowClass, kCaption, style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, windowClass.hInstance, this);
    // window_ stays null, which is what Made() reports. The destructor still runs later and copes
    // with the null window and fonts.
    if (!window_) return;  // no desktop to draw on: nothing is opened
    font_ = MakeFont(FW_NORMAL);
    boldFont_ = MakeFont(FW_BOLD);
    CreateControls();
    // A request of another run that waits at the relay goes before this window's own tick.
    gate_.SetRequestWaiting([this] { return relay_ && relay_->RequestWaiting(); });
    // Must stand before MyOnCreate, whose exchanges can already wait and pump messages.
    SetEventPump([this] { PumpEvents(); });
    MyOnCreate(firstArgument);
}

TForm5::~TForm5() {
    // The pump holds this form, so it is taken out before anything is torn down. The fonts go last
    // because the controls use them until DestroyWindow has destroyed them.
    SetEventPump(nullptr);
    StopListening();
    if (window_) ::DestroyWindow(window_);
    ::DeleteObject(font_);
    ::DeleteObject(boldFont_);
}

// Made in tab order; what takes no tab stop comes last.
void TForm5::CreateControls() {
    HWND w = window_;
    Button1 = MakeButton(w, {287, 215, 57, 25}, L"Close", kButton1, font_);
    SpinEdit1.Create(w, {149, 138, 52, 22}, kSpinEdit1, font_);
    RadioGroup1.Create(w, {8, 83, 201, 89}, "Start mode",
                       {{"Start after first \"aLive\" (autostart)", {8, 20, 187, 24}},
                        {"Delayed start after [s]", {8, 51, 134, 24}}},
                       kRadioGroup1, font_);
    Button2 = MakeButton(w, {8, 8, 75, 25}, L"Open port", kButton2, font_);
    Button3 = MakeButton(w, {8, 43, 75, 25}, L"Close port", kButton3, font_);
    Button5 = MakeButton(w, {132, 43, 77, 25}, L"Write config", kButton5, font_);
    SpinEdit2.Create(w, {99, 186, 65, 22}, kSpinEdit2, font_);
    SpinEdit3.Create(w, {99, 214, 65, 22}, kSpinEdit3, font_);
    Button6 = MakeButton(w, {215, 8, 58, 39}, L"Start", kButton6, font_);
    Button7 = MakeButton(w, {287, 8, 58, 39}, L"Stop", kButton7, font_);
    Button8 = MakeButton(w, {216, 53, 129, 33}, L"Simulation \"aLive\"", kButton8, font_);
    RadioGroup2.Create(w, {216, 96, 129, 111}, "Current cycle",
                       {{"Initializing", {8, 17, 115, 18}},
                        {"Waiting for start", {8, 35, 115, 18}},
                        {"Waiting for \"aLive\"", {8, 53, 115, 18}},
                        {"Reset or Power Cut", {8, 71, 115, 18}},
                        {"Suspend / Prog.", {8, 89, 115, 18}}},
                       kRadioGroup2, font_);
    Label1.Create(w, {89, 15, 69, 13}, "COM not open", font_);
    Label2.Create(w, {170, 217, 103, 15}, boldFont_);
    Label3.Create(w, {16, 192, 79, 13}, "Waiting time: [s]", font_);
    Label4.Create(w, {16, 217, 71, 13}, "Reset time: [s]", font_);
    RadioGroup1.SetOnClick([this] { RadioGroup1Click(); });
    // The state before any port is opened; the first ReFresh, called by OpenPort during creation,
    // replaces it.
    RadioGroup1.SetEnabled(false);
    for (SpinField* field : {&SpinEdit1, &SpinEdit2, &SpinEdit3})
        field->SetEnabled(false);
    ::EnableWindow(Button3, FALSE);
    ::EnableWindow(Button5, FALSE);
}

LRESULT CALLBACK TForm5::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The form's pointer was the last argument of CreateWindowExW. It is stored with the window
    // here so that later messages can find their form.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TForm5*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, and the rest of the creation messages come before
    // CreateWindowExW has returned and set window_. Both kinds get the default handling, so Handle
    // can rely on window_.
    if (!form || !form->window_) return ::DefWindowProcW(window, message, wParam, lParam);
    return form->Handle(message, wParam, lParam);
}

LRESULT TForm5::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code != UDN_DELTAPOS) break;
            // One step a notice, whatever acceleration the arrows have reached for a held key.
            const int delta = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta > 0 ? 1 : -1;
            // The notice names the up-down control, not the edit, so the field is found by its
            // arrows.
            for (SpinField* field : {&SpinEdit1, &SpinEdit2, &SpinEdit3})
                if (field->Arrows() == header->hwndFrom) field->OnArrow(delta);
            return TRUE;  // the field has stepped; the arrows keep their own position
        }
        case WM_TIMER:
            // Also while a box or a move holds its own loop: other runs are not kept waiting.
            ServeRelayIfWaiting();
            if (wParam == kTimer1) {
                RunHandler([this] { Timer1Timer(); });
            } else if (wParam == kTimer2) {
                RunHandler([this] { Timer2Timer(); });
            } else if (const auto later = later_.find(wParam); later != later_.end()) {
                ::KillTimer(window_, wParam);
                // Win32 timers repeat, so the timer is killed to make this a single run. The
                // command leaves the map before it is called because it may add entries through
                // Later or pump messages. A tick of this timer that was already queued then finds
                // no entry and does nothing.
                const ExchangeGate::Command command = std::move(later->second);
                later_.erase(later);
                command();
            }
            return 0;
        case kRunPosted:
            RunPosted();
            return 0;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->hwndItem == Label2.Handle()) Label2.Draw(*item);
            return TRUE;
        }
        case WM_ACTIVATE:
            // As a dialog does: the control that had the focus gets it back; at first, "Close".
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Focus is remembered only if it lies on a control of this window. If that control
                // has been disabled by the time the window is active again, Button1 takes the
                // focus.
                if (HWND focus = ::GetFocus(); focus && ::IsChild(window_, focus))
                    lastFocus_ = focus;
            } else {
                ::SetFocus(lastFocus_ && ::IsWindowEnabled(lastFocus_) ? lastFocus_ : Button1);
            }
            return 0;
        case WM_ENDSESSION:
            // The session ends (a logoff, a shutdown): the process goes once this returns, so
            // the window closes now, as its Close button does, and the port is let go.
            if (wParam) ::SendMessageW(window_, WM_CLOSE, 0, 0);
            return 0;
        case WM_CLOSE:
            if (!closed_) {
                // Set before the handler runs: closing may show the error box, whose own loop
                // could deliver a second WM_CLOSE. The window is only hidden here; the destructor
                // destroys it, so queued commands still have a window to work with.
                closed_ = true;
                RunHandler([this] { MyOnClose(); });
                ::ShowWindow(window_, SW_HIDE);
                ::PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

// Escape arrives from the dialog keys as IDCANCEL, which is 2. It matches no case and no group
// below, so it does not close the window.
void TForm5::OnCommand(int id, int code) {
    if (code == EN_KILLFOCUS) {
        if (id == kSpinEdit1) SpinEdit1.OnLeave();
        if (id == kSpinEdit2) SpinEdit2.OnLeave();
        if (id == kSpinEdit3) SpinEdit3.OnLeave();
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
        case kButton1:
            RunHandler([this] { ButtonClose(); });
            return;
        case kButton2:
            Command(&TForm5::OpenPort);
            return;
        case kButton3:
            // Does not wait its turn as the commands around it do: ClosePort deals with a running
            // exchange itself.
            RunHandler([this] { ClosePort(); });
            return;
        case kButton5:
            Command(&TForm5::WriteButton);
            return;
        case kButton6:
            Command(&TForm5::Start);
            return;
        case kButton7:
            Command(&TForm5::Stop);
            return;
        case kButton8:
            Command(&TForm5::Ping);
            return;
        default:
            break;
    }
    // A click in RadioGroup1 leads to ReFresh through the handler set in CreateControls, hence
    // RunHandler. RadioGroup2 is given no handler there.
    if (RadioGroup1.OwnsId(id)) RunHandler([this, id] { RadioGroup1.OnItemClicked(id); });
    if (RadioGroup2.OwnsId(id)) RadioGroup2.OnItemClicked(id);
}

// The catch keeps a std::exception from passing through the window procedure into the system's
// code. The message box runs its own loop, so timers go on ticking while it is open.
void TForm5::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        const std::wstring text = FromCodePage(WithFullStopAdded(failure.what()));
        const std::wstring title = Wide(ApplicationTitleOf(ExecutablePath()));
        ::MessageBoxW(window_, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    }
}

// RunHandler sits inside the queued command, so a failure is caught when the command runs, even if
// that is long after the click. RunBeforeRelease lets a click that is still queued at close go out
// while the port is open.
void TForm5::Command(void (TForm5::*handler)()) {
    gate_.RunOrQueue([this, handler] { RunHandler([this, handler] { (this->*handler)(); }); },
                     ExchangeGate::AtClose::RunBeforeRelease);
}

void TForm5::Post(ExchangeGate::Command command) {
    // Order is kept by this queue, not by the messages: each kRunPosted runs whatever is at the
    // front.
    posted_.push_back(std::move(command));
    // If the message cannot be posted once the end has been asked for, the oldest command runs
    // here at once. Before that it stays queued, and the last loop in ShowAndRun runs it at the
    // latest.
    if (!::PostMessageW(window_, kRunPosted, 0, 0) && quitAsked_) RunPosted();
}

void TForm5::RunPosted() {
    if (posted_.empty()) return;
    // Taken off the queue before it runs, because the command may pump messages and enter here
    // again; the inner call then gets the next command, not the same one twice.
    const ExchangeGate::Command command = std::move(posted_.front());
    posted_.pop_front();
    command();
}

void TForm5::Later(std::chrono::milliseconds after, ExchangeGate::Command command) {
    // Ids start at 100, clear of kTimer1 and kTimer2, which WM_TIMER tests first. The delay is at
    // least 1 ms: 250 stays 250, while 0 or -5 becomes 1 and so never turns into a huge unsigned
    // interval.
    const UINT_PTR id = nextLaterId_++;
    later_[id] = std::move(command);
    ::SetTimer(window_, id, static_cast<UINT>(std::max<long long>(after.count(), 1)), nullptr);
}

void TForm5::StartTimer(UINT_PTR id, UINT interval) {
    bool& running = id == kTimer1 ? timer1Running_ : timer2Running_;
    // Starting a running timer would restart its count.
    if (running) return;
    running = true;
    ::SetTimer(window_, id, interval, nullptr);
}

void TForm5::StopTimer(UINT_PTR id) {
    (id == kTimer1 ? timer1Running_ : timer2Running_) = false;
    ::KillTimer(window_, id);
}

void TForm5::Dispatch(MSG& message) {
    // A message taken as a dialog key or handled for the dialog has already been dispatched by
    // this call; going on would deliver it twice.
    if (::IsDialogMessageW(window_, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

// A request to end that a nested pump takes ends the loop once the outer handler has returned.
void TForm5::PumpEvents() {
    ServeRelayIfWaiting();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW has removed WM_QUIT from the queue, so the request lives on only in
        // quitAsked_. Without it a quit taken during an exchange's wait would be lost to
        // ShowAndRun.
        if (message.message == WM_QUIT) {
            quitAsked_ = true;
            break;
        }
        Dispatch(message);
    }
}

void TForm5::ShowAndRun() {
    CenterOnPrimaryScreen();
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
    ::SetFocus(Button1);  // no control is given the focus: the first tab stop has it
    while (!quitAsked_) {
        // Asked for anew each round, since every opening of the port replaces the relay. Without a
        // relay the wait is for messages alone. MWMO_INPUTAVAILABLE makes it return for messages
        // that an earlier peek saw but left in the queue.
        HANDLE wake = relay_ ? LongToHandle(relay_->WakeDescriptor()) : nullptr;
        ::MsgWaitForMultipleObjectsEx(wake ? 1 : 0, wake ? &wake : nullptr, INFINITE, QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
        PumpEvents();
    }
    // What the close left queued (the clicks before the release, the release) still runs.
    while (!posted_.empty())
        RunPosted();
    if (PortOpen) ReleasePortAndRelay();
}

void TForm5::ServeRelayIfWaiting() {
    if (!relay_) return;
    // A timeout of 0 only tests the handle, so a tick or a pump is not held up when no request
    // waits.
    if (::WaitForSingleObject(LongToHandle(relay_->WakeDescriptor()), 0) != WAIT_OBJECT_0) return;
    // A port let go of by any other way than ours takes its relay with it.
    if (!PortOpen) {
        StopListening();
        return;
    }
    relay_->Serve();
}

void TForm5::MyOnCreate(const std::string& firstArgument) {
    OpenPort();
    if (IsAliveArgument(firstArgument)) {
        // If no port opened, finishedAtCreate_ stays false and the timers started by OpenPort go
        // on running.
        if (PortOpen) {
            startupHeartbeatWritten_ = SendStartupHeartbeat();
            MyOnClose();
            finishedAtCreate_ = true;
        }
        return;
    }
    // OpenPort has already started this timer, so StartTimer leaves its count as it is.
    StartTimer(kTimer2, static_cast<UINT>(kCyclePeriod.count()));
    ReFresh();
}

void TForm5::OpenPort() {
    // A COM port can be held open only once at a time, so the old handle must go before the scan
    // can open the same port again.
    if (PortOpen) ReleasePortAndRelay();
    PortNumber = kScanStartNumber;
    OpenFirstComPort(PortNumber);
    ListenForRequests();
    Label2.SetText("Waiting for read ...");
    ReFresh();
    StartTimer(kTimer1, static_cast<UINT>(kSettleAfterOpen.count()));
    StartTimer(kTimer2, static_cast<UINT>(kCyclePeriod.count()));
}

void TForm5::ClosePort() {
    // The timers stop first, so that no tick starts a new exchange while the port is being let go.
    StopTimer(kTimer1);
    StopTimer(kTimer2);
    // Clicks queued behind the last exchange still go out, in order, before the release.
    if (gate_.Busy()) {
        // The release may come after this method has returned, when the ReFresh below has already
        // run with the port still open; the controls are therefore set again after it.
        gate_.CutRunning([this] {
            ReleasePortAndRelay();
            ReFresh();
        });
    } else if (PortOpen) {
        gate_.ReleaseAfterQueuedClicks([this] { ReleasePortAndRelay(); });
    }
    ConfigRead = false;
    ReFresh();
}

void TForm5::ListenForRequests() {
    StopListening();
    // The relay is named by the path of the scan's last attempt, so this must follow
    // OpenFirstComPort and needs at least one attempt.
    if (!PortOpen || LastScanAttempts().empty()) return;
    relay_ =
        RelayService::Start(LastScanAttempts().back().path, gate_,
                            [this](std::chrono::milliseconds after, ExchangeGate::Command command) {
                                Later(after, std::move(command));
                            });
    if (!relay_) return;
    // Settings written for another run: the fields show the device's values again, as read.
    relay_->OnSettingsWritten([this] {
        // Posting lets the relay's own call finish first, and the gate then keeps the read from
        // overlapping a running exchange. The port may close in between, so PortOpen and
        // ConfigRead are tested when the read is due, not here.
        Post([this] {
            gate_.RunOrQueue([this] {
                RunHandler([this] {
                    if (PortOpen && ConfigRead) ReadConfig();
                });
            });
        });
    });
}

void TForm5::ReleasePortAndRelay() {
    ReleasePort();
    StopListening();
}

void TForm5::StopListening() {
    relay_.reset();
}

void TForm5::ButtonClose() {
    ::SendMessageW(window_, WM_CLOSE, 0, 0);
}

// The chosen start mode is one of the inputs of ReFresh, which shows or hides the delay field
// accordingly.
void TForm5::RadioGroup1Click() {
    ReFresh();
}

void TForm5::MyOnClose() {
    ClosePort();
}

void TForm5::ReFresh() {
    const ControlStates states =
        DeriveControlStates(PortOpen, PortNumber, ConfigRead, RadioGroup1.ItemIndex());
    Label1.SetText(states.portCaption);
    ::EnableWindow(Label3.Handle(), states.deviceControls);
    ::EnableWindow(Label4.Handle(), states.deviceControls);
    ::EnableWindow(Button3, states.closePort);
    ::EnableWindow(Button5, states.deviceControls);
    ::EnableWindow(Button2, states.openPort);
    ::EnableWindow(Button6, states.deviceControls);
    ::EnableWindow(Button7, states.deviceControls);
    ::EnableWindow(Button8, states.deviceControls);
    RadioGroup1.SetEnabled(states.deviceControls);
    RadioGroup2.SetEnabled(states.deviceControls);
    // This field follows two states of its own, while the other two fields follow deviceControls.
    SpinEdit1.SetEnabled(states.delayedStartEnabled);
    SpinEdit1.SetVisible(states.delayedStartVisible);
    SpinEdit2.SetEnabled(states.deviceControls);
    SpinEdit3.SetEnabled(states.deviceControls);
}

// Centred on the primary screen's whole area, task bar included, but never above or left of
// the desktop.
void TForm5::CenterOnPrimaryScreen() {
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // On a screen 1920 wide a window of 359 goes to (1920 - 359) / 2 = 780. On one only 320 wide
    // the sum gives -19, and the desktop's left edge at 0 wins; with a second monitor to the left
    // that edge is negative, and -19 can stand.
    const int left = std::max((::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                              ::GetSystemMetrics(SM_XVIRTUALSCREEN));
    const int top = std::max((::GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                             ::GetSystemMetrics(SM_YVIRTUALSCREEN));
    ::SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
