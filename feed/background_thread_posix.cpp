/*
 * Blocks signals around the thread's creation, since a new thread inherits its creator's mask,
 * then restores the caller's own.
 */
#include "feed/background_thread.h"

#include <signal.h>

#include <utility>

std::thread StartBackgroundThread(std::function<void()> work) {
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread(std::move(work));
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}
