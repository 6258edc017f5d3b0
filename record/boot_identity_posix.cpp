#include "record/boot_identity.h"

#include <time.h>

#include <fstream>

namespace {

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::string SystemBootId() {
    // Read once: it cannot change while the process runs, and a feeder asks for it several
    // times a heartbeat.
    static const std::string id = FirstLine("/proc/sys/kernel/random/boot_id");
    return id;
}

double SystemUptime() {
    // The clock /proc/uptime reads (time asleep included), without a file to open each time.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
