/*
 * Maps a COM number to its device path, using the directory set last, or fixed number ranges while
 * that directory is empty.
 */
#include "link/port_table.h"

namespace {
std::string portsDirectory;
}

void UsePortsDirectory(const std::string& dir) {
    portsDirectory = dir;
}

std::string ComPortPath(int n) {
    if (!portsDirectory.empty()) return portsDirectory + "/COM" + std::to_string(n);
    if (n >= 1 && n <= 32) return "/dev/ttyS" + std::to_string(n - 1);
    if (n >= 33 && n <= 40) return "/dev/ttyUSB" + std::to_string(n - 33);
    if (n >= 41 && n <= 50) return "/dev/ttyACM" + std::to_string(n - 41);
    return {};
}
