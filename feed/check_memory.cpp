// memory: MemAvailable of /proc/meminfo is at least min_available_mib. Read in the loop: /proc
// answers from memory at once.
#include <fstream>
#include <string>

#include "feed/check_kinds.h"

ChildOutcome CheckMemory(const CheckConfig& check) {
    std::ifstream file("/proc/meminfo");
    std::string key;
    long long kib = -1;
    while (file >> key) {
        if (key == "MemAvailable:") {
            file >> kib;
            break;
        }
        file.ignore(1 << 10, '\n');
    }
    if (kib < 0) return {false, "/proc/meminfo has no MemAvailable"};
    const long long mib = kib / 1024;
    return {mib >= check.minAvailableMib, std::to_string(mib) + " MiB available (at least " +
                                              std::to_string(check.minAvailableMib) + ")"};
}
