#include "record/boot_identity.h"

#include <cstdlib>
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
    return std::strtod(FirstLine("/proc/uptime").c_str(), nullptr);
}
