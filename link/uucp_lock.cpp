#include "link/uucp_lock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

constexpr const char* kLockDirectory = "/var/lock";

// "LCK.." and the device's path under /dev with "/" made "_" (ttyACM0, pts_3), after links.
std::string LockFileFor(const std::string& devicePath) {
    char* resolved = ::realpath(devicePath.c_str(), nullptr);
    if (!resolved) return {};
    std::string device = resolved;
    std::free(resolved);
    constexpr std::string_view kDev = "/dev/";
    if (device.compare(0, kDev.size(), kDev) == 0) {
        device.erase(0, kDev.size());
    } else {
        device.erase(0, device.rfind('/') + 1);
    }
    for (char& c : device)
        if (c == '/') c = '_';
    return std::string(kLockDirectory) + "/LCK.." + device;
}

// Ten ASCII digits and a line end (the common form), or the pid as a binary 4-byte number
// (older Kermit and UUCP).
pid_t PidIn(const std::string& content) {
    const bool binary = content.size() == sizeof(std::int32_t) &&
                        content.find_first_not_of(" 0123456789\n") != std::string::npos;
    if (binary) {
        std::int32_t pid = 0;
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid;
    }
    return static_cast<pid_t>(std::strtol(content.c_str(), nullptr, 10));
}

}  // namespace

pid_t UucpLockHolder(const std::string& devicePath) {
    const std::string path = LockFileFor(devicePath);
    if (path.empty()) return 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) return 0;
    std::string content;
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (content.size() > 64) return 0;  // not a lock file as anyone writes them
    const pid_t pid = PidIn(content);
    if (pid <= 0 || pid == ::getpid()) return 0;
    // EPERM: the process lives, under another user.
    if (::kill(pid, 0) == 0 || errno == EPERM) return pid;
    return 0;
}
