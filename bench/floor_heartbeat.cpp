// Floor of the heartbeat start: the least a program can do to feed the watchdog once. Opens
// the port, writes the 3 heartbeat bytes, gives the device its 100 ms, closes.
//   floor_heartbeat PORT_PATH
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "link/frames.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    const auto written = ::write(fd, frames::kHeartbeat.data(), frames::kHeartbeat.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
    return written == static_cast<ssize_t>(frames::kHeartbeat.size()) ? 0 : 1;
}
