/*
 * Opens a pseudo-terminal and makes its slave reachable under a fixed link name, since the slave's
 * own path can differ each time. OpenPtyPair comes first, and its slavePath is the target for
 * PlaceLink. On the way down RemoveLink has to run before ClosePtyPair, which clears the slavePath
 * that RemoveLink compares with the link.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

namespace rizsim {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // With the descriptor marked closed, a second call does nothing; otherwise it could close
        // an unrelated file that had been given the same number.
        fd = -1;
    }
}

void setRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With both VMIN and VTIME at zero a read returns at once with whatever has arrived, or with 0
    // bytes.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(fd, TCSANOW, &tio);
}

std::optional<std::string> readLink(const std::string& link) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is refused.
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::optional<PtyPair> OpenPtyPair() {
    PtyPair pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.master < 0) {
        return std::nullopt;
    }
    std::array<char, 128> name{};
    // The slave cannot be opened until the master has been granted and unlocked, so these calls
    // come before the open below.
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
        ::ptsname_r(pty.master, name.data(), name.size()) != 0) {
        ClosePtyPair(pty);
        return std::nullopt;
    }
    pty.slavePath = name.data();
    pty.slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.slave < 0) {
        ClosePtyPair(pty);
        return std::nullopt;
    }
    setRaw(pty.slave);
    return pty;
}

void ClosePtyPair(PtyPair& pty) {
    closeFd(pty.slave);
    closeFd(pty.master);
    pty.slavePath.clear();
}

bool PlaceLink(const std::string& target, const std::string& link) {
    // Build the new link beside the old one and rename it over, so that a tool scanning the
    // directory never finds the name missing or half made.
    const std::string temporary = link + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // symlink fails on a name that exists, which is why a leftover of the same process id is
    // removed first.
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        return false;
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
    // Another device may have been linked at the same name since; leave that one alone.
    if (readLink(link) == target) {
        ::unlink(link.c_str());
    }
}

}  // namespace rizsim
