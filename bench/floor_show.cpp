// Floor of `rizconfig show`: the least a program can do to read the device as the window does.
// Opens the port, gives the device its 2 s, then the two queries with the protocol's own waits
// (polls of 10 ms until more than 14 bytes, 50 ms more; polls of 5 ms until 4 bytes), closes.
// With --no-settle it asks at once: the floor of a run whose holder's port is long settled.
//   floor_show [--no-settle] PORT_PATH
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "link/frames.h"

namespace {

using std::chrono::milliseconds;

int Waiting(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

bool Query(int fd, std::string_view frame, milliseconds poll, int enough) {
    char bytes[256];
    while (Waiting(fd) > 0 && ::read(fd, bytes, sizeof bytes) > 0) {
    }
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
    for (int i = 0; i < 101 && Waiting(fd) < enough; ++i)
        std::this_thread::sleep_for(poll);
    return ::read(fd, bytes, sizeof bytes) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool settle = !(argc == 3 && std::string_view(argv[1]) == "--no-settle");
    if (argc != (settle ? 2 : 3)) return 2;
    const int fd = ::open(argv[argc - 1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    if (settle) std::this_thread::sleep_for(milliseconds(2000));
    bool answered =
        Query(fd, frames::kConfigQuery, milliseconds(10), frames::kConfigReplyMinimum + 1);
    std::this_thread::sleep_for(milliseconds(50));
    answered =
        Query(fd, frames::kCycleQuery, milliseconds(5), frames::kCycleReplyLength) && answered;
    ::close(fd);
    return answered ? 0 : 1;
}
