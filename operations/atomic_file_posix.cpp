/*
 * Replaces a file by filling a hidden temporary beside it and renaming that over the target; a
 * rename cannot cross filesystems, hence the same directory. The write, the sync and the rename
 * each run only if the steps before them succeeded, and the first failure is the one reported.
 * CanWriteFileAt is a check for beforehand and creates nothing.
 */
#include "operations/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// "out.prom" gives ".", "/out.prom" gives "/" and "/var/x/out.prom" gives "/var/x".
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Reads errno, so it must run before another system call changes it.
bool Fail(std::string& error, const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return false;
}

bool WriteAllTo(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t put = ::write(fd, content.data(), content.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // A write may take only part of the content; the loop goes on with the rest.
        content.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

bool CanWriteFileAt(const std::string& path, std::string& error) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = path + " is a directory";
        return false;
    }
    const std::string dir = DirectoryOf(path);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return Fail(error, "cannot write in " + dir);
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error,
                         FileFlush flush) {
    const bool toDisk = flush == FileFlush::ToDisk;
    const std::string dir = DirectoryOf(path);
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot file: the textfile collector reads only names ending in .prom.
    std::string pattern = dir + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot make a file in " + dir);
    const std::string temporary = name.data();
    // mkostemp makes the file with mode 0600, which would keep a collector running as another user
    // from reading it.
    bool done = ::fchmod(fd, 0644) == 0 && WriteAllTo(fd, content) && (!toDisk || ::fsync(fd) == 0);
    if (!done) Fail(error, "cannot write " + path);
    // The descriptor is closed in either case, but a close error is reported only if nothing
    // failed earlier, so the first message stays.
    if (::close(fd) != 0 && done) done = Fail(error, "cannot write " + path);
    if (done && ::rename(temporary.c_str(), path.c_str()) != 0)
        done = Fail(error, "cannot write " + path);
    if (!done) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (!toDisk) return true;
    // The rename itself reaches the disk with the directory.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
