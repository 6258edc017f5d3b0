/*
 * Drives the step from a timer that is stopped while the step runs and restarted only if it
 * returns false.
 */
#include "tests/support/probe.h"

Probe::Probe(std::function<bool()> step) : step_(std::move(step)) {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        timer_.stop();
        if (!step_()) timer_.start();
    });
    timer_.start();
}
