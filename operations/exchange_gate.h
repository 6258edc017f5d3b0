// One exchange at a time on the link. The device has no request tags and a drain takes every
// byte waiting, so two exchanges must never interleave, yet every wait pumps events and so
// lets other handlers run inside it. The gate decides what such a handler does:
//   - a cycle-state tick that comes due during an exchange is skipped (the next one follows),
//     and so is one that comes while a command or a relayed request waits for its turn: the
//     holder's own timer work goes after what others wait for (TimerWorkMayRun);
//   - a click, the configuration read or a relayed heartbeat is queued and runs right after
//     the exchange, in the order they came: a request is never lost;
//   - closing the port, or the window, cuts the exchange at its next step (it parses nothing
//     and shows nothing); once it has unwound, the clicks queued until then still run, in
//     order, as they would have had the link been free when they came, and then the port is
//     released. The rest of the queue (a timer's read, a relayed request) runs after the
//     release and finds the port closed.
// No toolkit here: whoever owns the gate says how a queued command gets to run later (the
// window through its event loop, the command line through its own loop).
#pragma once

#include <deque>
#include <functional>

class ExchangeGate {
public:
    using Command = std::function<void()>;
    // Hands a command to the owner's loop, to run after the current handler has returned.
    using Post = std::function<void(Command)>;

    explicit ExchangeGate(Post post) : post_(std::move(post)) {}

    // Held by an exchange for as long as it uses the link.
    class Exchange {
    public:
        explicit Exchange(ExchangeGate& gate);
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;

    private:
        ExchangeGate& gate_;
    };

    bool Busy() const { return busy_; }
    // A command waits for its turn (a click, a relayed request taken from its channel).
    bool Waiting() const { return !queued_.empty(); }
    // The owner says whether a request waits at its channel, not yet taken.
    void SetRequestWaiting(std::function<bool()> requestWaiting) {
        requestWaiting_ = std::move(requestWaiting);
    }
    // Whether the holder's own timer work (a cycle tick) may run now: not inside an exchange,
    // nor ahead of a command or a request that waits.
    bool TimerWorkMayRun() const {
        return !busy_ && queued_.empty() && !(requestWaiting_ && requestWaiting_());
    }
    // Stops sent through this gate so far. A heartbeat asked for before a stop went out must not
    // go out after it, which would arm the device again: its owner compares the count.
    unsigned long StopsSent() const { return stopsSent_; }
    void CountStopSent() { ++stopsSent_; }
    // The running exchange has been cut, or the run is to end; it must stop at its next step.
    bool Cut() const { return cut_ || (stopAsked_ && stopAsked_()); }
    // Asked at every step: a run without a window ends at an end signal (its loop says when).
    void SetStopAsked(std::function<bool()> stopAsked) { stopAsked_ = std::move(stopAsked); }

    // What a close does to a command still queued: a click goes out before the release; any
    // other command runs after it.
    enum class AtClose { RunAfterRelease, RunBeforeRelease };

    // Runs the command now, or right after the running exchange and those queued before it.
    void RunOrQueue(Command command, AtClose atClose = AtClose::RunAfterRelease);
    // Runs the queued commands now, in order, for as long as no exchange holds the gate.
    void RunQueued();
    // Cuts the running exchange; once it has unwound, the queued clicks run, and then
    // `afterwards` (the release), holding the gate.
    void CutRunning(Command afterwards);
    // With no exchange running: the queued clicks now, then `release`, holding the gate.
    void ReleaseAfterQueuedClicks(const Command& release);

private:
    struct Queued {
        Command command;
        AtClose atClose;
    };
    void RunQueuedClicks();
    void Finish();

    Post post_;
    bool busy_ = false;
    bool cut_ = false;
    Command afterCut_;
    std::function<bool()> stopAsked_;
    std::function<bool()> requestWaiting_;
    std::deque<Queued> queued_;
    unsigned long stopsSent_ = 0;
};
