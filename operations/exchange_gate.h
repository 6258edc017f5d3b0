// One exchange at a time on the link. The device has no request tags and a drain takes every
// byte waiting, so two exchanges must never interleave, yet every wait pumps window events and
// so lets other handlers run inside it. The gate decides what such a handler does:
//   - a cycle-state tick that comes due during an exchange is skipped (the next one follows);
//   - a click, or the configuration read, is queued and runs right after the exchange: a click
//     is never lost;
//   - closing the port, or the window, cuts the exchange at its next step (it parses nothing
//     and shows nothing) and the port is released once it has unwound.
#pragma once

#include <deque>
#include <functional>

class QObject;

class ExchangeGate {
public:
    // Queued commands run through the event loop of `context`, and never after it is gone.
    explicit ExchangeGate(QObject* context) : context_(context) {}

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
    // The running exchange has been cut; it must stop at its next step.
    bool Cut() const { return cut_; }

    // Runs the command now, or right after the running exchange.
    void RunOrQueue(std::function<void()> command);
    // Cuts the running exchange; `afterwards` runs once it has unwound.
    void CutRunning(std::function<void()> afterwards);

private:
    void Finish();

    QObject* context_;
    bool busy_ = false;
    bool cut_ = false;
    std::function<void()> afterCut_;
    std::deque<std::function<void()>> queued_;
};
