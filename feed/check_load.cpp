// load: the 1-minute load average of /proc/loadavg is at most max. Read in the loop: /proc
// answers from memory at once.
#include <cstdio>
#include <cstdlib>

#include "feed/check_kinds.h"
#include "feed/small_file.h"

ChildOutcome CheckLoad(const CheckConfig& check) {
    const std::optional<std::string> text = ReadSmallFile("/proc/loadavg");
    char* end = nullptr;
    const double load = text ? std::strtod(text->c_str(), &end) : 0;
    if (!text || end == text->c_str()) return {false, "/proc/loadavg could not be read"};
    char line[96];
    std::snprintf(line, sizeof line, "load average %.2f (at most %g)", load, check.maxLoad);
    return {load <= check.maxLoad, line};
}
