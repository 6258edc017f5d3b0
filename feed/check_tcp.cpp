// tcp: host and port accept a connection. Run in a forked child: resolving the name and the
// connect may take long, and the loop ends the child at the check's timeout.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "feed/check_kinds.h"

ChildOutcome CheckTcp(const CheckConfig& check) {
    const std::string where = check.host + ":" + std::to_string(check.port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* addresses = nullptr;
    const int resolved =
        ::getaddrinfo(check.host.c_str(), std::to_string(check.port).c_str(), &hints, &addresses);
    if (resolved != 0) return {false, where + ": " + ::gai_strerror(resolved)};
    std::string why = "no address";
    bool connected = false;
    for (const addrinfo* a = addresses; a && !connected; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!connected) why = std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(addresses);
    if (!connected) return {false, where + ": " + why};
    return {true, where + " accepts connections"};
}
