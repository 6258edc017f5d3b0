#include "operations/exchange_gate.h"

#include <algorithm>
#include <utility>

ExchangeGate::Exchange::Exchange(ExchangeGate& gate) : gate_(gate) {
    gate_.busy_ = true;
}

ExchangeGate::Exchange::~Exchange() {
    gate_.Finish();
}

void ExchangeGate::RunOrQueue(Command command, AtClose atClose) {
    // Behind the running exchange, and behind the commands still waiting for their turn.
    if (busy_ || !queued_.empty()) {
        queued_.push_back({std::move(command), atClose});
        return;
    }
    command();
}

void ExchangeGate::RunQueued() {
    // A command's own exchange may pump events, and a command queued meanwhile waits its turn.
    while (!busy_ && !queued_.empty()) {
        const Command command = std::move(queued_.front().command);
        queued_.pop_front();
        command();
    }
}

void ExchangeGate::RunQueuedClicks() {
    for (;;) {
        const auto click = std::find_if(queued_.begin(), queued_.end(), [](const Queued& q) {
            return q.atClose == AtClose::RunBeforeRelease;
        });
        if (click == queued_.end()) return;
        const Command command = std::move(click->command);
        queued_.erase(click);
        command();
    }
}

void ExchangeGate::CutRunning(Command afterwards) {
    cut_ = true;
    afterCut_ = std::move(afterwards);
}

void ExchangeGate::ReleaseAfterQueuedClicks(const Command& release) {
    RunQueuedClicks();
    Exchange releasing(*this);
    release();
}

void ExchangeGate::Finish() {
    // The cut exchange has unwound: the clicks queued behind it run now, in order, and then the
    // cut's follow-up (the release), still holding the gate, so that clicks keep queueing. A
    // close that comes due inside any of it cuts again; its follow-up runs here too, so no cut
    // is left behind to stop the next opening's first exchange.
    while (auto afterwards = std::exchange(afterCut_, nullptr)) {
        cut_ = false;
        busy_ = false;
        RunQueuedClicks();
        cut_ = false;
        busy_ = true;
        afterwards();
    }
    cut_ = false;
    busy_ = false;
    // Queued commands go through the owner's loop, after the handler that ran this exchange
    // has returned. The loop may get to them inside the wait of an exchange that started
    // meanwhile (a tick's): they then wait for that one too.
    if (!queued_.empty()) post_([this] { RunQueued(); });
}
