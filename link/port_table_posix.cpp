/*
 * Translates between COM numbers and Linux device paths. A directory set by UsePortsDirectory
 * replaces the fixed ranges in both directions, because ComNumberOf finds a number by asking
 * ComPortPath for each candidate.
 */
#include "link/port_table.h"

#include <sys/stat.h>

namespace {
std::string portsDirectory;
}

void UsePortsDirectory(const std::string& dir) {
    portsDirectory = dir;
}

bool PortsDirectorySupported() {
    return true;
}

bool IsDevicePath(std::string_view text) {
    return !text.empty() && text.front() == '/';
}

std::string ComPortPath(int n) {
    if (!portsDirectory.empty()) return portsDirectory + "/COM" + std::to_string(n);
    if (n >= 1 && n <= 32) return "/dev/ttyS" + std::to_string(n - 1);
    if (n >= 33 && n <= 40) return "/dev/ttyUSB" + std::to_string(n - 33);
    if (n >= 41 && n <= 50) return "/dev/ttyACM" + std::to_string(n - 41);
    return {};
}

int ComNumberOf(const std::string& path) {
    // The same file, whatever links lead to it: /dev/serial/by-id/... is a link to ttyACM0.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return 0;
    // Goes past the built-in table's 50 because a ports directory may hold higher numbers. If
    // several numbers lead to the same device, the lowest wins.
    for (int n = 1; n <= 255; ++n) {
        struct stat entry {};
        const std::string candidate = ComPortPath(n);
        if (!candidate.empty() && ::stat(candidate.c_str(), &entry) == 0 &&
            entry.st_dev == named.st_dev && entry.st_ino == named.st_ino)
            return n;
    }
    return 0;
}
