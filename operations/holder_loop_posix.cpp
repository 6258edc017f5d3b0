#include "operations/holder_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/link.h"

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The self-pipe: the handler only writes the signal's number, the loop reads it in poll().
int signalPipe[2] = {-1, -1};
// Written once an end signal comes, and never read: readable from then on, for waits elsewhere.
int endPipe[2] = {-1, -1};
volatile sig_atomic_t endSignal = 0;
// The signals routed to a handler (a bit per signal number): they do not end the run.
volatile sig_atomic_t routedSignals = 0;
struct sigaction previous[std::size(kEndSignals)];

void OnEndSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    if (!(routedSignals & (1 << signal))) {
        endSignal = signal;
        [[maybe_unused]] const ssize_t ended = ::write(endPipe[1], &byte, 1);
    }
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void CatchEndSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the running exchange stops at its next step (the gate asks), and the
    // loop ends the run at its next pause.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &previous[i]);
}

void RestoreEndSignals() {
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &previous[i], nullptr);
    for (int* pipe : {signalPipe, endPipe}) {
        for (int i = 0; i < 2; ++i) {
            if (pipe[i] >= 0) ::close(pipe[i]);
            pipe[i] = -1;
        }
    }
}

}  // namespace

HolderLoop::HolderLoop()
    : gate_([this](ExchangeGate::Command command) { queued_.push_back(std::move(command)); }) {
    endSignal = 0;
    routedSignals = 0;
    CatchEndSignals();
    // Inside an exchange's waits: serve what is ready, never wait.
    SetEventPump([this] { ServeReady(0); });
    // An end signal stops the running exchange at its next step: nothing more goes out.
    gate_.SetStopAsked([] { return endSignal != 0; });
}

HolderLoop::~HolderLoop() {
    SetEventPump(nullptr);
    RestoreEndSignals();
}

void HolderLoop::Watch(int fd, std::function<void()> onReadable) {
    Unwatch(fd);
    watched_.push_back({fd, std::move(onReadable)});
}

void HolderLoop::Route(int signal, std::function<void()> handler) {
    routed_.emplace_back(signal, std::move(handler));
    routedSignals = routedSignals | (1 << signal);
}

int HolderLoop::EndSignal() const {
    return endSignal;
}

void HolderLoop::ResumeAfterEnd() {
    endSignal = 0;
    char bytes[16];
    while (::read(endPipe[0], bytes, sizeof bytes) > 0) {
    }
    // One that came meanwhile still ends the run.
    if (endSignal != 0) [[maybe_unused]]
        const ssize_t again = ::write(endPipe[1], bytes, 1);
}

int HolderLoop::WakeDescriptor() const {
    return endPipe[0];
}

void HolderLoop::ServeReady(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.push_back({signalPipe[0], POLLIN, 0});
    for (const Watched& w : watched_)
        fds.push_back({w.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    QueueDue();
    if (ready <= 0) return;
    if (fds[0].revents & POLLIN) {
        char bytes[16];
        ssize_t got = 0;
        while ((got = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                for (const auto& [signal, handler] : routed_) {
                    if (signal == bytes[i]) handler();
                }
            }
        }
    }
    // A handler may watch or unwatch descriptors: serve from a copy of what was polled.
    const std::vector<Watched> served = watched_;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) served[i - 1].onReadable();
    }
}
