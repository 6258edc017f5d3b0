// disk: the file system of a path has the free space and inodes asked for (as an unprivileged
// user may use them), is not read-only, and, where this user may write, takes a small file (a
// disk that fails its writes shows there first). Read-only is the file system's own state (the
// super options of /proc/self/mountinfo, as after errors=remount-ro), not this process's view of
// it: the service's sandbox sees the whole system read-only on purpose. Run in a forked child:
// a hung file system must not hold the feeder.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "feed/check_kinds.h"

namespace {

// Makes, writes, flushes and removes a file in `dir`; the error, or empty.
std::string TryWrite(const std::string& dir) {
    std::string pattern = dir + (dir.ends_with("/") ? "" : "/") + ".rizconfig-feed-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::string("cannot make a file: ") + std::strerror(errno);
    const bool written = ::write(fd, "x", 1) == 1 && ::fsync(fd) == 0;
    const std::string why =
        written ? "" : std::string("cannot write a file: ") + std::strerror(errno);
    ::close(fd);
    ::unlink(name.data());
    return why;
}

bool Under(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    return path.rfind(mountPoint, 0) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The super options of the mount that holds `path` (the last one mounted there) say "ro".
bool FileSystemReadOnly(const std::string& path) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return false;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line, best, found;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos || !Under(real, mountPoint) ||
            mountPoint.size() < best.size())
            continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        rest >> type >> source >> found;
        best = mountPoint;
    }
    const std::string options = "," + found + ",";
    return options.find(",ro,") != std::string::npos;
}

}  // namespace

ChildOutcome CheckDisk(const CheckConfig& check) {
    struct statvfs fs {};
    if (::statvfs(check.path.c_str(), &fs) != 0)
        return {false, check.path + ": " + std::strerror(errno)};
    if (FileSystemReadOnly(check.path))
        return {false, check.path + ": the file system is read-only"};
    const long long freeMib =
        static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) / (1024 * 1024);
    const long long freeInodes = static_cast<long long>(fs.f_favail);
    if (check.minFreeMib && freeMib < *check.minFreeMib)
        return {false, check.path + ": " + std::to_string(freeMib) + " MiB free, below " +
                           std::to_string(*check.minFreeMib)};
    if (check.minFreeInodes && freeInodes < *check.minFreeInodes)
        return {false, check.path + ": " + std::to_string(freeInodes) + " inodes free, below " +
                           std::to_string(*check.minFreeInodes)};
    if (::access(check.path.c_str(), W_OK) == 0) {
        const std::string why = TryWrite(check.path);
        if (!why.empty()) return {false, check.path + ": " + why};
    }
    return {true, check.path + ": " + std::to_string(freeMib) + " MiB and " +
                      std::to_string(freeInodes) + " inodes free"};
}
