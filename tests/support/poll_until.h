// Waiting for a condition without an event loop: for tests that watch other processes and
// files. The limits only bound a failing test; none of them measures the program.
#pragma once

#include <chrono>
#include <functional>

// Checks the condition every `step` until it holds (true) or `limit` has passed (false); it is
// checked once more after the last step, so whatever came in time is seen.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(10));
