// A thread for work beside the feeder's loop (its file writes). The loop takes the end signals;
// on POSIX the new thread must never be the one a signal is delivered to, so it starts with all
// of them blocked. Windows delivers console events on a thread of its own.
//
//   StartBackgroundThread  runs `work` on a new thread that takes no signal
#pragma once

#include <functional>
#include <thread>

std::thread StartBackgroundThread(std::function<void()> work);
