// Windows numbers its COM ports itself: COMn is \\.\COMn, for every n from 1 to 255.
#include "link/port_table.h"

#include <charconv>

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr int kHighestNumber = 255;

// Compares only the start of `text`, ignoring case. `capitals` must hold capital letters.
bool SameLetters(std::string_view text, std::string_view capitals) {
    if (text.size() < capitals.size()) return false;
    for (std::size_t i = 0; i < capitals.size(); ++i) {
        // Clearing bit 0x20 turns a small ASCII letter into its capital: 'c' is 0x63 and becomes
        // 0x43, 'C'.
        if ((text[i] & ~0x20) != capitals[i]) return false;
    }
    return true;
}

}  // namespace

void UsePortsDirectory(const std::string&) {}

bool PortsDirectorySupported() {
    return false;
}

bool IsDevicePath(std::string_view text) {
    return text.starts_with(kDevicePrefix) && text.size() > kDevicePrefix.size();
}

std::string ComPortPath(int n) {
    if (n < 1 || n > kHighestNumber) return {};
    return std::string(kDevicePrefix) + "COM" + std::to_string(n);
}

// Takes the name with or without the device prefix, so "com5" and "\\.\COM5" both give 5.
int ComNumberOf(const std::string& path) {
    std::string_view name = path;
    if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
    if (!SameLetters(name, "COM")) return 0;
    name.remove_prefix(3);
    int n = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), n);
    // The number must run to the end of the name: "COM" alone and "COM5x" give 0.
    if (name.empty() || failure != std::errc() || end != name.data() + name.size()) return 0;
    return n >= 1 && n <= kHighestNumber ? n : 0;
}
