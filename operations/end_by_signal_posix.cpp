/*
 * Flushes stdout first, because death by a signal skips stdio's own flushing.
 */
#include "operations/end_by_signal.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

void EndBySignal(int signal) {
    std::fflush(stdout);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    // Reached only if the raise did not end the process; SIGINT (2) gives 130.
    std::_Exit(128 + signal);
}
