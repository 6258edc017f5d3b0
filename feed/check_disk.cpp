// disk: the file system of a path has the free space and inodes asked for (as an unprivileged
// user may use them), is not read-only, and, where this user may write, takes a small file (a
// disk that fails its writes shows there first). Read-only is the file system's own state (the
// super options of /proc/self/mountinfo, as after errors=remount-ro), not this process's view of
// it: the service's sandbox sees the whole system read-only on purpose. Run in a forked child:
// a hung file system must not hold the feeder.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "feed/check_kinds.h"
#include "feed/small_file.h"

namespace {

// Makes, writes and flushes a file in `dir`, then lets it go; the error, or empty. A file with no
// name where the file system can make one (O_TMPFILE): nothing to remove, and nothing left
// behind by a run killed in a flush that hangs.
std::string TryWrite(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    std::vector<char> name;
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        const std::string pattern =
            dir + (dir.ends_with("/") ? "" : "/") + ".rizconfig-feed-XXXXXX";
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
    }
    if (fd < 0) return std::string("cannot make a file: ") + std::strerror(errno);
    // The data to the disk: a write that the disk fails shows here.
    const bool written = ::write(fd, "x", 1) == 1 && ::fdatasync(fd) == 0;
    const std::string why =
        written ? "" : std::string("cannot write a file: ") + std::strerror(errno);
    ::close(fd);
    if (!name.empty()) ::unlink(name.data());
    return why;
}

bool Under(std::string_view path, std::string_view mountPoint) {
    if (mountPoint == "/") return true;
    return path.starts_with(mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The `n`th of the blank-separated fields of `text` (from 0), or empty.
std::string_view Field(std::string_view text, int n) {
    for (;;) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find(' '), text.size());
        if (n-- == 0) return text.substr(0, end);
        text.remove_prefix(end);
    }
}

// The super options of the mount that holds `path` (the last one mounted there) say "ro".
bool FileSystemReadOnly(const std::string& path) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return false;
    const std::optional<std::string> mountinfo = ReadSmallFile("/proc/self/mountinfo");
    if (!mountinfo) return false;
    std::string_view lines = *mountinfo, best, found;
    while (!lines.empty()) {
        const std::size_t newline = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, newline);
        lines.remove_prefix(std::min(newline + 1, lines.size()));
        // "id parent device root mount-point ... - type source super-options"
        const std::string_view mountPoint = Field(line, 4);
        const auto dash = line.find(" - ");
        if (dash == std::string_view::npos || !Under(real, mountPoint) ||
            mountPoint.size() < best.size())
            continue;
        found = Field(line.substr(dash + 3), 2);
        best = mountPoint;
    }
    const std::string options = "," + std::string(found) + ",";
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
