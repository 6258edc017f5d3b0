// A holder that lets go of the port while its relay still listens, for the relay tests. It
// holds the device (flock, as rizconfig does), binds the relay's name for it with its queue of
// connections full, and waits for another process to try the device (open and close it). Then
// it closes the device, and only after that takes connections, so that the other process's
// connection comes when the device is no longer held. It answers none. Says "holding" once
// the name is its own, "let go" once the device is closed; runs until it is ended.
//   relay_releasing_holder DEVICE
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/relay_address.h"

namespace {

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int device = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct stat node {};
    if (device < 0 || ::flock(device, LOCK_EX | LOCK_NB) != 0 || ::fstat(device, &node) != 0)
        return 1;
    // Watched only from now on: our own open is not another's try.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, argv[1], IN_CLOSE) < 0) return 1;

    const std::string name = RelayNameOf(node.st_rdev);
    const auto address = AbstractAddress(name);
    const int listening = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // A queue of none: one connection of our own fills it, and every other waits outside.
    const int filler = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address.first), address.second) != 0 ||
        ::listen(listening, 0) != 0 ||
        ::connect(filler, reinterpret_cast<const sockaddr*>(&address.first), address.second) != 0)
        return 1;
    Say("holding");

    char events[4096];
    if (::read(watch, events, sizeof events) <= 0) return 1;
    ::close(device);
    Say("let go");
    // Takes every connection, as a holder does, and answers none.
    for (;;)
        if (::accept(listening, nullptr, nullptr) < 0) return 1;
}
