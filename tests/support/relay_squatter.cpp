// A local user's process that gets in the relay's way, for the relay tests: it binds the
// channel's name for the device given before any holder can, listens and never answers; and it
// keeps many silent connections open to every other channel of that device that it finds, so
// that a holder listening there meets a flood of connections that never send a request.
// It holds no descriptor of the device. Says "bound" once the name is its own, then "flooding
// NAME" for each channel it floods; runs until it is ended.
//   relay_squatter DEVICE CONNECTIONS
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/relay_address.h"

namespace {

int Connect(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    const auto address = AbstractAddress(name);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.first), address.second) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Still open at the other end.
bool Open(int fd) {
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got < 0 && errno == EAGAIN;
}

std::vector<std::string> OtherChannels(const std::string& name) {
    std::vector<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        const std::size_t at = line.find("@" + name + "-");
        if (at != std::string::npos) names.push_back(line.substr(at + 1));
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::close_range(3, ~0U, 0);  // nothing of the device comes with it
    struct stat device {};
    if (::stat(argv[1], &device) != 0) return 2;
    const std::size_t most = std::strtoul(argv[2], nullptr, 10);
    const std::string name = RelayNameOf(device.st_rdev);
    const int squatting = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const auto address = AbstractAddress(name);
    if (::bind(squatting, reinterpret_cast<const sockaddr*>(&address.first), address.second) != 0 ||
        ::listen(squatting, 1) != 0)
        return 1;
    std::printf("bound\n");
    std::fflush(stdout);
    std::map<std::string, std::vector<int>> flood;
    for (;;) {
        for (const std::string& channel : OtherChannels(name)) {
            std::vector<int>& open = flood[channel];
            for (auto it = open.begin(); it != open.end();)
                if (Open(*it)) {
                    ++it;
                } else {
                    ::close(*it);
                    it = open.erase(it);
                }
            const bool first = open.empty();
            while (open.size() < most) {
                const int fd = Connect(channel);
                if (fd < 0) break;
                open.push_back(fd);
            }
            if (first && !open.empty()) {
                std::printf("flooding %s\n", channel.c_str());
                std::fflush(stdout);
            }
        }
        ::usleep(5000);
    }
}
