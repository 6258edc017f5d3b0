#include "operations/exchange_gate.h"

#include <QTimer>
#include <utility>

ExchangeGate::Exchange::Exchange(ExchangeGate& gate) : gate_(gate) {
    gate_.busy_ = true;
}

ExchangeGate::Exchange::~Exchange() {
    gate_.Finish();
}

void ExchangeGate::RunOrQueue(std::function<void()> command) {
    if (busy_) {
        queued_.push_back(std::move(command));
        return;
    }
    command();
}

void ExchangeGate::CutRunning(std::function<void()> afterwards) {
    cut_ = true;
    afterCut_ = std::move(afterwards);
}

void ExchangeGate::Finish() {
    cut_ = false;
    // Still busy while the cut's follow-up (the release) drains: clicks keep queueing.
    if (auto afterwards = std::exchange(afterCut_, nullptr)) afterwards();
    busy_ = false;
    // Queued commands go through the event loop, after the handler that ran this exchange has
    // returned, and in the order they came.
    while (!queued_.empty()) {
        QTimer::singleShot(0, context_, std::move(queued_.front()));
        queued_.pop_front();
    }
}
