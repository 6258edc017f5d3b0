// The holder's loop on Windows: end signals are console control events (Ctrl-C, Ctrl-Break,
// the console closed, a log-off or shutdown), and the wait is WaitForMultipleObjects over the
// watched handles (signalled when there is something to read) and the end event.
#include <windows.h>

#include <algorithm>
#include <csignal>

#include "link/link.h"
#include "operations/end_request.h"
#include "operations/holder_loop.h"

namespace {

// Set by the control handler, which runs on a thread of its own.
volatile LONG endSignal = 0;
// Manual reset: signalled from the first end event on, for waits elsewhere.
HANDLE endEvent = nullptr;

BOOL WINAPI OnControlEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    ::InterlockedCompareExchange(&endSignal, interrupt ? SIGINT : SIGTERM, 0);
    ::SetEvent(endEvent);
    if (interrupt) return TRUE;
    // The console closed, or the session ends: the process ends as soon as this returns, so
    // the loop gets the few seconds the system gives to release the port and write its last
    // record; its end ends the process before this wait does.
    ::Sleep(4000);
    return TRUE;
}

void CatchEndSignals() {
    if (!endEvent) endEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::ResetEvent(endEvent);
    ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void RestoreEndSignals() {
    ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
}

}  // namespace

void RequestEnd(int signal) {
    ::InterlockedCompareExchange(&endSignal, signal, 0);
    if (endEvent) ::SetEvent(endEvent);
}

HolderLoop::HolderLoop()
    : gate_([this](ExchangeGate::Command command) { queued_.push_back(std::move(command)); }) {
    endSignal = 0;
    CatchEndSignals();
    SetEventPump([this] { ServeReady(0); });
    gate_.SetStopAsked([] { return endSignal != 0; });
}

HolderLoop::~HolderLoop() {
    SetEventPump(nullptr);
    RestoreEndSignals();
}

void HolderLoop::ResumeAfterEnd() {
    ::InterlockedExchange(&endSignal, 0);
    ::ResetEvent(endEvent);
    // One that came meanwhile still ends the run.
    if (endSignal != 0) ::SetEvent(endEvent);
}

void HolderLoop::Watch(int fd, std::function<void()> onReadable) {
    Unwatch(fd);
    watched_.push_back({fd, std::move(onReadable)});
}

// No console event comes but the end ones: a routed signal never arrives here.
void HolderLoop::Route(int signal, std::function<void()> handler) {
    routed_.emplace_back(signal, std::move(handler));
}

int HolderLoop::EndSignal() const {
    return static_cast<int>(endSignal);
}

int HolderLoop::WakeDescriptor() const {
    return HandleToLong(endEvent);
}

void HolderLoop::ServeReady(int timeoutMs) {
    std::vector<HANDLE> handles{endEvent};
    for (const Watched& w : watched_)
        handles.push_back(LongToHandle(w.fd));
    const DWORD ready = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                 FALSE, static_cast<DWORD>(timeoutMs));
    QueueDue();
    if (ready < WAIT_OBJECT_0 + 1 || ready >= WAIT_OBJECT_0 + handles.size()) return;
    // A handler may watch or unwatch handles: serve from a copy of what was waited for. Every
    // signalled handle is served, not only the first that the wait reports.
    const std::vector<Watched> served = watched_;
    for (std::size_t i = 0; i < served.size(); ++i) {
        if (::WaitForSingleObject(LongToHandle(served[i].fd), 0) == WAIT_OBJECT_0)
            served[i].onReadable();
    }
}
