#include "link/relay_channel.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "link/device_access.h"
#include "link/relay_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTaken = kRelayTaken;

// A request is short; an answer carries at most the four bytes examined and a 255-byte reply.
constexpr std::size_t kLongestRequest = kLongestRelayRequest;
constexpr std::size_t kLongestMessage = kLongestRelayMessage;

// A requester sends its request right after connecting; one that does not is dropped.
constexpr auto kRequestWait = std::chrono::seconds(1);
// Connections waiting for their request at once; more are closed unread, so no local user can
// make the holder run out of descriptors.
constexpr std::size_t kMostWaiting = 32;
constexpr int kBacklog = 64;
constexpr int kMostAcceptedAtOnce = 8;
// How often a requester tries again while the holder's queue of connections is full.
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
// How long a requester looks for a holder that takes its connection while every channel it
// finds has a full queue.
constexpr auto kBusyRetry = std::chrono::seconds(1);

// Names of more channels than this for one device are not looked at (none but a squatter's).
constexpr std::size_t kMostChannels = 256;

// The channel's name for a device: the same for every path that leads to it (a link in a ports
// directory, /dev/serial/by-id/..., the node itself). Abstract: the leading zero byte keeps it
// out of the file system. Any local user may bind an abstract name, so a holder that finds it
// taken by a process that does not hold the device listens under the name with a random suffix
// ("NAME-1f2e..."), where requesters look next.
std::optional<std::string> RelayName(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
    return "rizconfig-relay-" + std::to_string(::major(device.st_rdev)) + ":" +
           std::to_string(::minor(device.st_rdev));
}

std::pair<sockaddr_un, socklen_t> AddressOf(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)};
}

std::string FreshName(const std::string& name) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random)
        random = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^
                 static_cast<std::uint64_t>(::getpid());
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random));
    return name + "-" + suffix;
}

// The listening abstract sockets named NAME-..., as the kernel lists them to every user.
std::vector<std::string> FallbackNames(const std::string& name) {
    std::vector<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    const std::string prefix = "@" + name + "-";
    constexpr unsigned long kListening = 0x10000;  // __SO_ACCEPTCON
    while (std::getline(table, line) && names.size() < kMostChannels) {
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos || line.size() - at > prefix.size() + 16) continue;
        std::istringstream fields(line);
        std::string slot, references, protocol, flags;
        fields >> slot >> references >> protocol >> flags;
        if ((std::strtoul(flags.c_str(), nullptr, 16) & kListening) == 0) continue;
        names.push_back(line.substr(at + 1));
    }
    return names;
}

int NewSocket() {
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

struct Peer {
    pid_t pid = 0;
    UserIdentity user;
};

// The other end as the kernel knows it: for an accepted connection the process that connected,
// for a connecting one the process that started listening.
Peer PeerOf(int fd) {
    Peer peer;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        // Unknown: nobody's identity, which opens nothing that others may not.
        peer.user.uid = peer.user.gid = static_cast<uid_t>(-1);
        return peer;
    }
    peer.pid = credentials.pid;
    peer.user.uid = credentials.uid;
    peer.user.gid = credentials.gid;
    std::vector<gid_t> groups(64);
    for (int tries = 0; tries < 2; ++tries) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.user.groups = std::move(groups);
            break;
        }
        if (errno != ERANGE) break;
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return peer;
}

// Root, the same user, or a user whom the device's permissions let open it.
bool MayUseDevice(const UserIdentity& user, const std::string& devicePath) {
    return user.uid == ::geteuid() || CouldOpenReadWrite(user, devicePath);
}

// Whether process `pid` has the device open: false when its descriptors show it has not, and
// nothing when we may not look (another user's process, another pid namespace).
std::optional<bool> HoldsDevice(pid_t pid, const std::string& devicePath) {
    struct stat device {};
    if (pid <= 0 || ::stat(devicePath.c_str(), &device) != 0) return std::nullopt;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) return std::nullopt;
    bool holds = false;
    while (const dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.') continue;
        struct stat open {};
        if (::stat((fdDir + "/" + fd->d_name).c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
            open.st_rdev == device.st_rdev) {
            holds = true;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

// A listener a requester may give its request to: a process that could open the device, and
// that has it open as far as we can see (a process of ours that binds the name without holding
// the device is a squatter too).
bool TrustedHolder(const Peer& peer, const std::string& devicePath) {
    return MayUseDevice(peer.user, devicePath) && HoldsDevice(peer.pid, devicePath) != false;
}

// A connection to the channel `name`: connected, its queue full (EAGAIN), or nobody there.
int ConnectTo(const std::string& name, bool& connected) {
    connected = false;
    const int fd = NewSocket();
    if (fd < 0) return -1;
    const auto address = AddressOf(name);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.first), address.second) == 0) {
        connected = true;
        return fd;
    }
    if (errno == EAGAIN) return fd;
    ::close(fd);
    return -1;
}

std::string UserName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

// ---- The holder ------------------------------------------------------------------------------

RelayTicket::RelayTicket(RelayTicket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), call_(other.call_) {}

RelayTicket& RelayTicket::operator=(RelayTicket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        call_ = other.call_;
    }
    return *this;
}

RelayTicket::~RelayTicket() {
    if (fd_ >= 0) ::close(fd_);
}

void RelayTicket::Answer(RelayAnswer answer, std::string_view payload) {
    if (fd_ < 0) return;
    const std::string text = AnswerMessage(answer, payload);
    // A requester that has gone needs no answer, and must not end the holder with SIGPIPE.
    if (!text.empty()) ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(std::exchange(fd_, -1));
}

bool RelayTicket::Send(std::string_view payload) {
    if (fd_ < 0) return false;
    const std::string text = AnswerMessage(RelayAnswer::Reply, payload);
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
        static_cast<ssize_t>(text.size()))
        return true;
    ::close(std::exchange(fd_, -1));
    return false;
}

namespace {

// The device's own name when free; when a holder of the device has it, nothing (one holder per
// device); when anyone else has it, a fresh name of its own.
bool BindChannel(int socket, const std::string& devicePath, const std::string& name) {
    const auto bindTo = [socket](const std::string& chosen) {
        const auto address = AddressOf(chosen);
        return ::bind(socket, reinterpret_cast<const sockaddr*>(&address.first), address.second) ==
               0;
    };
    if (bindTo(name)) return true;
    if (errno != EADDRINUSE) return false;
    bool connected = false;
    const int probe = ConnectTo(name, connected);
    const bool held = connected && TrustedHolder(PeerOf(probe), devicePath);
    if (probe >= 0) ::close(probe);
    if (held) return false;
    for (int tries = 0; tries < 4; ++tries)
        if (bindTo(FreshName(name))) return true;
    return false;
}

}  // namespace

std::unique_ptr<RelayListener> RelayListener::Listen(const std::string& devicePath) {
    const auto name = RelayName(devicePath);
    if (!name) return nullptr;
    const int socket = NewSocket();
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_event listening{EPOLLIN, {.fd = socket}};
    epoll_event overdue{EPOLLIN, {.fd = timer}};
    if (socket < 0 || epoll < 0 || timer < 0 || !BindChannel(socket, devicePath, *name) ||
        ::listen(socket, kBacklog) != 0 ||
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &listening) != 0 ||
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &overdue) != 0) {
        for (int fd : {socket, epoll, timer})
            if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RelayListener>(new RelayListener(socket, epoll, timer, devicePath));
}

RelayListener::RelayListener(int socket, int epoll, int timer, std::string devicePath)
    : socket_(socket), epoll_(epoll), timer_(timer), devicePath_(std::move(devicePath)) {}

RelayListener::~RelayListener() {
    for (const Waiting& w : waiting_)
        ::close(w.fd);
    ::close(socket_);
    ::close(timer_);
    ::close(epoll_);
}

bool RelayListener::RequestWaiting() const {
    pollfd wake{epoll_, POLLIN, 0};
    return ::poll(&wake, 1, 0) > 0;
}

std::vector<RelayTicket> RelayListener::TakeRequests() {
    std::vector<RelayTicket> tickets;
    // Bounded: a flood of connections must not hold the owner's loop.
    for (int round = 0; round < 8; ++round) {
        epoll_event events[16];
        const int ready = ::epoll_wait(epoll_, events, 16, 0);
        if (ready <= 0) break;
        bool connecting = false;
        // Requests first, then new connections: one that waits is read before newer ones
        // can crowd it out.
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == socket_) {
                connecting = true;
            } else if (fd == timer_) {
                DropOverdue();
            } else if (std::any_of(waiting_.begin(), waiting_.end(),
                                   [fd](const Waiting& w) { return w.fd == fd; })) {
                ReadRequest(fd, tickets);
            }
        }
        if (connecting) AcceptSome(tickets);
    }
    ArmTimer();
    return tickets;
}

void RelayListener::AcceptSome(std::vector<RelayTicket>& tickets) {
    // Bounded: connections that keep coming wait for the next round, after the requests.
    for (int accepted = 0; accepted < kMostAcceptedAtOnce; ++accepted) {
        const int fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Refused at once, before any request is read: only users who may use the device can
        // take a place among the connections that wait, so no one else can crowd them out.
        if (!MayUseDevice(PeerOf(fd).user, devicePath_)) {
            RelayTicket(fd, {}).Answer(RelayAnswer::Refused);
            continue;
        }
        // A requester sends right after connecting: its request is usually here already.
        if (ReadRequest(fd, tickets)) continue;
        // No place left: the connection that has waited longest for its request goes.
        if (waiting_.size() >= kMostWaiting) {
            const int oldest = waiting_.front().fd;
            Forget(oldest);
            ::close(oldest);
        }
        epoll_event readable{EPOLLIN, {.fd = fd}};
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &readable) != 0) {
            ::close(fd);
            continue;
        }
        waiting_.push_back({fd, Clock::now() + kRequestWait});
    }
}

bool RelayListener::ReadRequest(int fd, std::vector<RelayTicket>& tickets) {
    // One byte more than the longest request, so that a longer message shows as none.
    char message[kLongestRequest + 1];
    const ssize_t got = ::recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    Forget(fd);
    const std::optional<RelayCall> call =
        got > 0 && static_cast<std::size_t>(got) <= kLongestRequest
            ? DecodeCall(std::string_view(message, static_cast<std::size_t>(got)))
            : std::nullopt;
    if (!call) {
        ::close(fd);  // closed, or not a request: ignored
        return true;
    }
    // Taken at once, from inside whatever the holder is doing: only a holder that no longer
    // turns its loop leaves a request untaken.
    ::send(fd, kTaken.data(), kTaken.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    tickets.emplace_back(fd, *call);
    return true;
}

void RelayListener::Forget(int fd) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [fd](const Waiting& w) { return w.fd == fd; });
    if (found == waiting_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(found);
}

void RelayListener::DropOverdue() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t got = ::read(timer_, &expirations, sizeof expirations);
    const auto now = Clock::now();
    std::vector<int> overdue;
    for (const Waiting& w : waiting_)
        if (w.until <= now) overdue.push_back(w.fd);
    for (int fd : overdue) {
        Forget(fd);
        ::close(fd);
    }
}

void RelayListener::ArmTimer() {
    itimerspec when{};
    if (!waiting_.empty()) {
        const auto first =
            std::min_element(waiting_.begin(), waiting_.end(),
                             [](const Waiting& a, const Waiting& b) { return a.until < b.until; });
        const auto left =
            std::max<Clock::duration>(first->until - Clock::now(), std::chrono::milliseconds(1));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

// ---- The requester ---------------------------------------------------------------------------

RelayRequest::RelayRequest(int fd, bool connected, std::string devicePath, std::string channel)
    : fd_(fd),
      connected_(connected),
      devicePath_(std::move(devicePath)),
      channel_(std::move(channel)) {
    if (connected_) LearnHolder();
}

RelayRequest::RelayRequest(RelayRequest&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      connected_(other.connected_),
      devicePath_(std::move(other.devicePath_)),
      channel_(std::move(other.channel_)),
      holder_(std::move(other.holder_)),
      resetSeen_(other.resetSeen_) {}

RelayRequest& RelayRequest::operator=(RelayRequest&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        connected_ = other.connected_;
        devicePath_ = std::move(other.devicePath_);
        channel_ = std::move(other.channel_);
        holder_ = std::move(other.holder_);
        resetSeen_ = other.resetSeen_;
    }
    return *this;
}

RelayRequest::~RelayRequest() {
    if (fd_ >= 0) ::close(fd_);
}

void RelayRequest::LearnHolder() {
    const Peer peer = PeerOf(fd_);
    holder_.pid = peer.pid;
    holder_.user = UserName(peer.user.uid);
    holder_.name = ProcessName(peer.pid);
    holder_.trusted = TrustedHolder(peer, devicePath_);
}

RelayResult RelayRequest::Receive(Clock::time_point deadline, int wakeDescriptor) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {RelayAnswer::NoAnswer, {}};
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        const int ready = ::poll(fds, wakeDescriptor >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return {RelayAnswer::Released, {}};
        if (ready == 0) return {RelayAnswer::NoAnswer, {}};
        if (wakeDescriptor >= 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN))
            return {RelayAnswer::Interrupted, {}};
        char message[kLongestMessage];
        const ssize_t got = ::recv(fd_, message, sizeof message, MSG_DONTWAIT);
        // A holder that answered and closed before our request came reports a reset first (it
        // closed with that request unread); its answer is still there after that.
        if (got < 0 && errno == ECONNRESET && !resetSeen_) {
            resetSeen_ = true;
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return {RelayAnswer::Released, {}};
        const std::string_view text(message, static_cast<std::size_t>(got));
        // "taken" is not an answer yet: Ask tells it from a timeout by the payload.
        return ResultOfMessage(text);
    }
}

RelayResult RelayRequest::Ask(const RelayCall& call, std::chrono::milliseconds takenLimit,
                              std::chrono::milliseconds answerLimit, int wakeDescriptor) {
    const auto takenBy = Clock::now() + takenLimit;
    const auto address = AddressOf(channel_);
    while (!connected_) {
        // The holder's queue of connections was full: it is there, but busy or stuck.
        if (Clock::now() + kConnectRetry >= takenBy || channel_.empty()) return {};
        std::this_thread::sleep_for(kConnectRetry);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address.first), address.second) ==
                0 ||
            errno == EISCONN) {
            connected_ = true;
            LearnHolder();
        } else if (errno != EAGAIN && errno != EINTR) {
            return {RelayAnswer::Released, {}};  // nobody listens any more
        }
    }
    if (!holder_.trusted) return {RelayAnswer::Untrusted, {}};
    // A holder that has already closed the connection may have left its answer behind it.
    const std::string request = EncodeCall(call);
    ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    RelayResult first = Receive(takenBy, wakeDescriptor);
    if (first.answer != RelayAnswer::NoAnswer || first.payload != kTaken) return first;
    RelayResult answer = Receive(Clock::now() + answerLimit, wakeDescriptor);
    return answer;
}

RelayResult RelayRequest::Next(std::chrono::milliseconds limit, int wakeDescriptor) {
    return Receive(Clock::now() + limit, wakeDescriptor);
}

std::optional<RelayRequest> ReachRelay(const std::string& devicePath) {
    const auto name = RelayName(devicePath);
    if (!name) return std::nullopt;
    // The device's own name first; past a squatter, the names a holder takes when it finds its
    // own taken. The holder that has the device wins; else a full queue (someone listens, busy);
    // else the first that listens, which Ask will not trust.
    std::optional<RelayRequest> busy, untrusted;
    const auto until = Clock::now() + kBusyRetry;
    for (;;) {
        busy.reset();
        untrusted.reset();
        bool fallbacksRead = false;
        std::vector<std::string> names = {*name};
        for (std::size_t i = 0; i < names.size(); ++i) {
            bool connected = false;
            const int fd = ConnectTo(names[i], connected);
            if (fd >= 0) {
                RelayRequest request(fd, connected, devicePath, names[i]);
                if (connected && request.Holder().trusted) return request;
                if (!connected && !busy) busy = std::move(request);
                if (connected && !untrusted) untrusted = std::move(request);
            }
            if (!fallbacksRead && (busy || untrusted)) {
                fallbacksRead = true;
                for (std::string& fallback : FallbackNames(*name))
                    names.push_back(std::move(fallback));
            }
        }
        // A full queue may be the holder's, flooded: it takes its connections at its next turn.
        if (!busy || Clock::now() + kConnectRetry >= until) break;
        std::this_thread::sleep_for(kConnectRetry);
    }
    if (busy) return busy;
    return untrusted;
}
