// The relay channel on Windows, not yet served: no rizconfig listens for another's requests,
// so a run that finds the port held by a rizconfig finds it busy (status 5), and says by whom.
// The channel to come is a named pipe per port, open to local clients of the holder's own
// user, SYSTEM and the Administrators.
#include "link/relay_channel.h"

RelayTicket::RelayTicket(RelayTicket&& other) noexcept : fd_(other.fd_), call_(other.call_) {
    other.fd_ = -1;
}

RelayTicket& RelayTicket::operator=(RelayTicket&& other) noexcept {
    fd_ = other.fd_;
    call_ = other.call_;
    other.fd_ = -1;
    return *this;
}

RelayTicket::~RelayTicket() = default;

void RelayTicket::Answer(RelayAnswer, std::string_view) {
    fd_ = -1;
}

bool RelayTicket::Send(std::string_view) {
    return false;
}

std::unique_ptr<RelayListener> RelayListener::Listen(const std::string&) {
    return nullptr;
}

RelayListener::~RelayListener() = default;

std::vector<RelayTicket> RelayListener::TakeRequests() {
    return {};
}

RelayRequest::RelayRequest(int fd, bool connected, std::string devicePath)
    : fd_(fd), connected_(connected), devicePath_(std::move(devicePath)) {}

RelayRequest::RelayRequest(RelayRequest&& other) noexcept = default;
RelayRequest& RelayRequest::operator=(RelayRequest&& other) noexcept = default;
RelayRequest::~RelayRequest() = default;

RelayResult RelayRequest::Ask(const RelayCall&, std::chrono::milliseconds,
                              std::chrono::milliseconds, int) {
    return {RelayAnswer::Released, {}};
}

RelayResult RelayRequest::Next(std::chrono::milliseconds, int) {
    return {RelayAnswer::Released, {}};
}

std::optional<RelayRequest> ReachRelay(const std::string&) {
    return std::nullopt;
}
