/*
 * Reads, locks and finds files of the state directory on POSIX systems. Reads and locks both open
 * through OpenStateFile, so the refusal of links holds for each. Failures travel in errno up to
 * the public call, which turns them into text, so nothing may overwrite errno on the way.
 */
#include "record/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "record/state.h"

std::string StateDirectory() {
    // systemd joins several StateDirectory= entries with colons: the first is this one.
    const char* given = std::getenv("STATE_DIRECTORY");
    std::string dir = given ? given : "";
    // Without a colon, find gives npos and the whole value stays; "/a:/b" gives "/a", and ":/b"
    // gives an empty name, so the default.
    dir = dir.substr(0, dir.find(':'));
    return dir.empty() ? "/var/lib/rizconfig" : dir;
}

std::string StateFilePath(const std::string& name) {
    return StateDirectory() + "/" + name;
}

bool MakeStateDirectory(std::string& error) {
    const std::string dir = StateDirectory();
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
}

int OpenStateFile(const std::string& path, int flags, unsigned mode) {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

namespace {

bool ReadAll(int fd, std::string& text) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return false;
    if (!S_ISREG(file.st_mode)) {
        // fstat succeeded and set no errno, yet the caller reports one.
        errno = EINVAL;
        return false;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

FileRead ReadStateFile(const std::string& path, std::string& text, std::string& error) {
    // O_NONBLOCK: a fifo planted in its place is not waited on.
    const int fd = OpenStateFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return FileRead::Missing;
    const bool read = fd >= 0 && ReadAll(fd, text);
    // Saved before close, which may change errno.
    const int why = errno;
    if (fd >= 0) ::close(fd);
    if (read) return FileRead::Read;
    error = std::strerror(why);
    return FileRead::Failed;
}

StateFileLock::StateFileLock(const std::string& path) : path_(path) {
    const int fd = OpenStateFile(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        error_ = "cannot open " + path + ": " + std::strerror(errno);
    else
        handle_ = fd;
}

StateFileLock::~StateFileLock() {
    // An flock belongs to the open file description; O_CLOEXEC keeps an exec'd child from holding
    // it past this close.
    if (Opened()) ::close(static_cast<int>(handle_));
}

bool StateFileLock::Take(bool wait) {
    const int fd = static_cast<int>(handle_);
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
        // Only a waiting call retries after a signal; a single try ends at once, with EWOULDBLOCK
        // when another holds the lock.
        if (errno != EINTR || !wait) break;
    }
    error_ = "cannot lock " + path_ + ": " + std::strerror(errno);
    return false;
}
