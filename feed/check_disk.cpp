// disk: the file system of a path has the free space and inodes asked for (as an unprivileged
// user may use them), is not mounted read-only, and, where this user may write, takes a small
// file (a disk that fails its writes shows there first). Run in a forked child: a hung file
// system must not hold the feeder.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

ChildOutcome CheckDisk(const CheckConfig& check) {
    struct statvfs fs {};
    if (::statvfs(check.path.c_str(), &fs) != 0)
        return {false, check.path + ": " + std::strerror(errno)};
    if (fs.f_flag & ST_RDONLY) return {false, check.path + ": mounted read-only"};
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
