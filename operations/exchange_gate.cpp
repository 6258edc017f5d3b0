#include "operations/exchange_gate.h"

#include <utility>

ExchangeGate::Exchange::Exchange(ExchangeGate& gate) : gate_(gate) {
    gate_.busy_ = true;
}

ExchangeGate::Exchange::~Exchange() {
    gate_.Finish();
}

void ExchangeGate::RunOrQueue(Command command) {
    if (busy_) {
        queued_.push_back(std::move(command));
        return;
    }
    command();
}

void ExchangeGate::CutRunning(Command afterwards) {
    cut_ = true;
    afterCut_ = std::move(afterwards);
}

void ExchangeGate::Finish() {
    // Still busy while the cut's follow-up (the release) drains: clicks keep queueing. A close
    // that comes due inside that drain cuts again; its follow-up runs here too, so no cut is
    // left behind to stop the next opening's first exchange.
    while (auto afterwards = std::exchange(afterCut_, nullptr)) {
        cut_ = false;
        afterwards();
    }
    cut_ = false;
    busy_ = false;
    // Queued commands go through the owner's loop, after the handler that ran this exchange
    // has returned, and in the order they came. The loop may get to one inside the wait of an
    // exchange that started meanwhile (a tick's): it then waits for that one too.
    while (!queued_.empty()) {
        post_([this, command = std::move(queued_.front())] { RunOrQueue(command); });
        queued_.pop_front();
    }
}
