/*
 * Starts the thread directly, as there is no signal mask to prepare.
 */
#include "feed/background_thread.h"

#include <utility>

std::thread StartBackgroundThread(std::function<void()> work) {
    return std::thread(std::move(work));
}
