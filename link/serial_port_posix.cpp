#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "link/uucp_lock.h"

namespace {

// The kernel's numbers for pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after).
constexpr unsigned int kFirstPtySlaveMajor = 136;
constexpr unsigned int kLastPtySlaveMajor = 143;

// Closes the descriptor on every early return of an open attempt.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int fd) : fd_(fd) {}
    ~DescriptorGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

OpenAttempt Failed(int error) {
    return {-1, OutcomeOfErrno(error), error};
}

// 9600 baud, 8 data bits, no parity, one stop bit, raw: no echo, no line editing, no
// translation, no software flow control. Hardware flow control stays as the driver has it.
// Failures are not looked at: a port that takes no settings still gets its frames.
void SetLine(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(fd, TCSANOW, &tio);
}

bool HeldByAnotherProgram(int fd, const std::string& path) {
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return true;
    return UucpLockHolder(path) != 0;
}

}  // namespace

OpenOutcome OutcomeOfErrno(int error) {
    switch (error) {
        case 0:
            return OpenOutcome::Opened;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case ELOOP:
            return OpenOutcome::NoDevice;
        case EACCES:
        case EPERM:
            return OpenOutcome::PermissionDenied;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenOutcome::Busy;
        case ENOTTY:
            return OpenOutcome::NotATerminal;
        default:
            return OpenOutcome::OtherError;
    }
}

OpenAttempt OpenSerialDevice(const std::string& path) {
    if (path.empty()) return Failed(ENOENT);
    // Non-blocking so that neither a modem line nor a missing carrier holds the open, and so
    // that reads of what is waiting never block.
    DescriptorGuard guard(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const int fd = guard.release();
    if (fd < 0) return Failed(errno);
    DescriptorGuard owned(fd);
    if (!::isatty(fd)) return Failed(ENOTTY);
    // Two locks: flock stops every other holder, root included; TIOCEXCL stops other users'
    // opens and is what older serial tools look at.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Failed(errno);
    // Programs that take no flock: the exclusive flag they set (which only root's open passes),
    // or the UUCP lock file of the terminal programs. Checked before anything on the line
    // changes, so that their session keeps its settings and gets none of our bytes.
    if (HeldByAnotherProgram(fd, path)) return Failed(EBUSY);
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != EINVAL && errno != ENOTTY) return Failed(errno);
    SetLine(fd);
    return {owned.release(), OpenOutcome::Opened, 0};
}

int CountWaiting(int fd) {
    int waiting = 0;
    // After an unplug the query fails with EIO: a gone device has nothing to read, and a
    // drain must end.
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return waiting;
}

std::size_t ReadWaiting(int fd, void* buffer, std::size_t count) {
    if (count == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
}

bool WriteAll(int fd, const void* bytes, std::size_t count, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd, next, count);
        if (put > 0) {
            next += put;
            count -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return false;  // EIO after an unplug: give up now
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd waitForRoom{fd, POLLOUT, 0};
        const int ready = ::poll(&waitForRoom, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (waitForRoom.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

int CountUnsent(int fd) {
    int unsent = 0;
    if (::ioctl(fd, TIOCOUTQ, &unsent) != 0 || unsent < 0) return 0;
    return unsent;
}

bool IsPseudoTerminal(int fd) {
    struct stat line {};
    if (::fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode)) return false;
    const unsigned int major = ::major(line.st_rdev);
    return major >= kFirstPtySlaveMajor && major <= kLastPtySlaveMajor;
}

void CloseSerialDevice(int fd) {
    if (fd < 0) return;
    // The exclusive flag outlives this descriptor while another one keeps the tty open, and
    // would then refuse our own next open as a non-root user.
    ::ioctl(fd, TIOCNXCL);
    // Output the device has not taken by now is dropped: a USB serial driver otherwise holds
    // close() until it drains, up to half a minute with a stuck device. A pseudo-terminal has
    // no output queue of its own (what it was given is the far end's input already, which a
    // flush would take away unread), and its close never waits.
    if (!IsPseudoTerminal(fd)) ::tcflush(fd, TCOFLUSH);
    ::close(fd);
}

bool HungUp(int fd) {
    // Polled, not kept from failed calls: a silent device and a gone one both count 0 bytes
    // waiting, and only the line's own state tells them apart.
    pollfd line{fd, POLLIN, 0};
    if (::poll(&line, 1, 0) < 0) return false;
    return (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
