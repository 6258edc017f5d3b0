#include "record/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/state.h"

bool MakeStateDirectory(std::string& error) {
    const std::string dir = StateDirectory();
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
}

int OpenStateFile(const std::string& path, int flags, unsigned mode) {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool ReadStateFile(const std::string& path, std::string& text) {
    // O_NONBLOCK: a fifo planted in its place is not waited on.
    const int fd = OpenStateFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return false;
    }
    if (!S_ISREG(file.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int why = errno;
            ::close(fd);
            errno = why;
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}
