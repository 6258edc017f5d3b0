// The command line's own small event loop, so that it holds the port the way the window does:
// one exchange at a time through an ExchangeGate, events served inside every exchange's waits,
// and pauses spent in poll() rather than in a sleep that hears nothing.
//
//   gate       the exchanges' gate; a command queued while an exchange runs is run by
//              RunQueued (and by every idle step) right after it
//   Watch      serve a descriptor whenever it is readable, inside exchanges' waits and pauses
//              alike (the relay of other runs' heartbeats registers its socket here); the
//              handler reads what is there, or unwatches a descriptor that has closed
//   RunAfter   run a command once its time has come, at the loop's next idle step or right
//              after the running exchange
//   IdleFor    pause, serving watched descriptors, until the time is up or an end signal
//   IdleUntil  (SIGINT, SIGTERM, SIGHUP) comes; false when the run is to end
//   EndSignal  the end signal received, 0 while none
//   WakeDescriptor  readable once an end signal has come: a wait elsewhere polls it too
//   Route      a signal that does not end the run (a daemon's SIGHUP: read the file again)
//              goes to a handler, called from the loop, never from the signal handler
//   Interrupt  the running IdleUntil returns once its handler is done, so that a caller with
//              deadlines of its own (the feeder) looks at them again
//   ResumeAfterEnd  the end signal received has been heard: the run takes its last steps
//              (the feeder stops the device it armed), which the next end signal cuts short
//
// One loop per process: it owns the link's event pump and the end signals while it lives.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "operations/exchange_gate.h"

class HolderLoop {
public:
    using Clock = std::chrono::steady_clock;

    HolderLoop();
    ~HolderLoop();
    HolderLoop(const HolderLoop&) = delete;
    HolderLoop& operator=(const HolderLoop&) = delete;

    ExchangeGate& gate() { return gate_; }

    // `fd` is a descriptor of the platform's wait: a file descriptor for poll(), a handle for
    // WaitForMultipleObjects (signalled when there is something to read).
    void Watch(int fd, std::function<void()> onReadable);
    void Unwatch(int fd);
    void RunQueued();
    void RunAfter(std::chrono::milliseconds delay, ExchangeGate::Command command);

    bool IdleFor(std::chrono::milliseconds duration);
    bool IdleUntil(Clock::time_point deadline);
    int EndSignal() const;
    int WakeDescriptor() const;

    // `signal` (one of SIGINT, SIGTERM, SIGHUP) no longer ends the run: `handler` runs from
    // the loop each time it comes.
    void Route(int signal, std::function<void()> handler);
    void Interrupt() { interrupted_ = true; }
    void ResumeAfterEnd();

private:
    struct Watched {
        int fd;
        std::function<void()> onReadable;
    };
    struct Timed {
        Clock::time_point due;
        ExchangeGate::Command command;
    };
    // One wait over the watched descriptors and the end signals, serving what is ready, and
    // queueing the timed commands whose time has come.
    void ServeReady(int timeoutMs);
    void QueueDue();

    std::deque<ExchangeGate::Command> queued_;
    ExchangeGate gate_;
    std::vector<Watched> watched_;
    std::vector<Timed> timed_;
    std::vector<std::pair<int, std::function<void()>>> routed_;
    bool interrupted_ = false;
};
