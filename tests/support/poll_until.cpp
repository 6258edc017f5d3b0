/*
 * Blocks the calling thread between checks, against a steady-clock deadline.
 */
#include "tests/support/poll_until.h"

#include <thread>

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Comes before the deadline test, so even a zero limit checks once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
}
