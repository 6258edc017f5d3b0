// memory: MemAvailable of /proc/meminfo is at least min_available_mib. Read in the loop: /proc
// answers from memory at once.
#include <cstdlib>
#include <string>

#include "feed/check_kinds.h"
#include "feed/small_file.h"

namespace {

// The kiB of a "Key:   123 kB" line of /proc/meminfo, or -1.
long long MeminfoKib(const std::string& text, const std::string& key) {
    const std::string line = key + ":";
    std::size_t at = text.starts_with(line) ? 0 : text.find("\n" + line);
    if (at == std::string::npos) return -1;
    if (at != 0) ++at;
    const char* value = text.c_str() + at + line.size();
    char* end = nullptr;
    const long long kib = std::strtoll(value, &end, 10);
    return end == value ? -1 : kib;
}

}  // namespace

ChildOutcome CheckMemory(const CheckConfig& check) {
    const std::optional<std::string> text = ReadSmallFile("/proc/meminfo");
    const long long kib = text ? MeminfoKib(*text, "MemAvailable") : -1;
    if (kib < 0) return {false, "/proc/meminfo has no MemAvailable"};
    const long long mib = kib / 1024;
    return {mib >= check.minAvailableMib, std::to_string(mib) + " MiB available (at least " +
                                              std::to_string(check.minAvailableMib) + ")"};
}
