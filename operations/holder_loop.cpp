// The holder's loop where the platforms agree: the timed work, the queue and the idle wait. The
// wait for events and the end signals are each platform's (holder_loop_posix.cpp,
// holder_loop_win32.cpp).
#include "operations/holder_loop.h"

#include <algorithm>

namespace {

int MillisecondsUntil(HolderLoop::Clock::time_point deadline) {
    // Rounded up, so 0.3 ms left gives 1: zero means the deadline has been reached, not merely
    // come close.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - HolderLoop::Clock::now());
    // A deadline already past gives 0, as poll() would take a negative timeout as no limit.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

void HolderLoop::Unwatch(int fd) {
    std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
}

void HolderLoop::RunQueued() {
    QueueDue();
    while (!queued_.empty()) {
        // Taken off the queue before it runs, since a command may queue others; this same loop
        // then runs those too.
        ExchangeGate::Command command = std::move(queued_.front());
        queued_.pop_front();
        command();
    }
}

void HolderLoop::RunAfter(std::chrono::milliseconds delay, ExchangeGate::Command command) {
    timed_.push_back({Clock::now() + delay, std::move(command)});
}

void HolderLoop::QueueDue() {
    const auto now = Clock::now();
    // Commands due in the same pass are queued in the order they were added, not by due time.
    for (auto it = timed_.begin(); it != timed_.end();) {
        if (it->due <= now) {
            queued_.push_back(std::move(it->command));
            it = timed_.erase(it);
        } else {
            ++it;
        }
    }
}

bool HolderLoop::IdleFor(std::chrono::milliseconds duration) {
    return IdleUntil(Clock::now() + duration);
}

bool HolderLoop::IdleUntil(Clock::time_point deadline) {
    // An Interrupt from before this call is forgotten; one from a command or handler run below
    // ends the wait.
    interrupted_ = false;
    for (;;) {
        QueueDue();
        RunQueued();
        if (EndSignal() != 0) return false;
        int timeout = MillisecondsUntil(deadline);
        if (timeout == 0 || interrupted_) return true;
        // Wake for the nearest timed command: with 500 ms left and one due in 120, wait 120, then
        // go round to run it.
        for (const Timed& t : timed_)
            timeout = std::min(timeout, MillisecondsUntil(t.due));
        ServeReady(timeout);
    }
}
