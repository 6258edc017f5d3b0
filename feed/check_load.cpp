// load: the 1-minute load average of /proc/loadavg is at most max. Read in the loop: /proc
// answers from memory at once.
#include <cstdio>
#include <fstream>

#include "feed/check_kinds.h"

ChildOutcome CheckLoad(const CheckConfig& check) {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    if (!(file >> load)) return {false, "/proc/loadavg could not be read"};
    char text[96];
    std::snprintf(text, sizeof text, "load average %.2f (at most %g)", load, check.maxLoad);
    return {load <= check.maxLoad, text};
}
