// tcp on Windows: host and port accept a connection. On the check's own thread: resolving the
// name and the connect may take long, and the loop gives up on the run at its timeout.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "feed/check_kinds.h"
#include "link/system_error.h"

ChildOutcome CheckTcp(const CheckConfig& check) {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const std::string where = check.host + ":" + std::to_string(check.port);
    if (!started) return {false, where + ": the network cannot be used (WSAStartup)"};
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* addresses = nullptr;
    const int resolved =
        ::getaddrinfo(check.host.c_str(), std::to_string(check.port).c_str(), &hints, &addresses);
    if (resolved != 0) return {false, where + ": " + SystemError(resolved)};
    std::string why = "no address";
    bool connected = false;
    for (const addrinfo* a = addresses; a && !connected; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            why = SystemError(::WSAGetLastError());
            continue;
        }
        connected = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
        if (!connected) why = SystemError(::WSAGetLastError());
        ::closesocket(s);
    }
    ::freeaddrinfo(addresses);
    if (!connected) return {false, where + ": " + why};
    return {true, where + " accepts connections"};
}
