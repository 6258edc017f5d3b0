// The relay's channel as the test programs that get in its way reach it without rizconfig's own
// code: its abstract socket name for a device, and that name's address.
#pragma once

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

inline std::string RelayNameOf(dev_t device) {
    return "rizconfig-relay-" + std::to_string(::major(device)) + ":" +
           std::to_string(::minor(device));
}

inline std::pair<sockaddr_un, socklen_t> AbstractAddress(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}
