// The heartbeat relay: the port is opened by one process only, so a heartbeat run that finds it
// held by another rizconfig asks that holder to write the heartbeat for it. The channel is a
// local socket named after the device (its major and minor number) in the abstract namespace:
// it needs no file, and it goes away with the holder however the holder ends. The only request
// is "one heartbeat"; anything else on the channel is dropped unanswered.
//
// Both ends check who the other is, from the kernel's record of the peer (user, group, groups),
// never from anything the peer says: the holder serves only a requester that could open the
// device itself, and a requester trusts only a holder that could (a socket bound by anyone else
// would otherwise swallow a root job's heartbeats).
//
// Holder:
//   RelayListener::Listen  listen for the device's requests while the port is open
//   WakeDescriptor         readable when TakeRequests has work: watch it in the owner's loop
//   TakeRequests           accept and check (refused requesters are answered at once), then
//                          read; each request comes back as a ticket
//   RelayTicket::Answer    tell the requester what became of its heartbeat
// Requester:
//   ReachRelay             the relay of the rizconfig that holds the device, if one listens
//   RelayRequest::Ask      ask for one heartbeat and wait for the answer
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device_access.h"

// What became of a request. The holder answers with the first four; the last two are what the
// requester learns without an answer.
enum class RelayAnswer {
    Written,     // the holder wrote the three bytes
    NotWritten,  // the line did not take them all
    Released,    // the holder let go of the port before it wrote, or ended: scan again
    Refused,     // the requester may not use the device
    NoAnswer,    // none within the time asked for
    Untrusted,   // the relay belongs to a process that could not open the device: not asked
};

// One request taken by the holder; it owns the connection until answered. Dropping it unanswered
// closes the connection, which the requester takes as the holder having let go.
class RelayTicket {
public:
    explicit RelayTicket(int fd) : fd_(fd) {}
    RelayTicket(RelayTicket&& other) noexcept;
    RelayTicket& operator=(RelayTicket&& other) noexcept;
    ~RelayTicket();

    void Answer(RelayAnswer answer);

private:
    int fd_ = -1;
};

class RelayListener {
public:
    // Listening for the device at `devicePath` (the port as opened); null when the channel cannot
    // be made, e.g. its name is taken.
    static std::unique_ptr<RelayListener> Listen(const std::string& devicePath);
    ~RelayListener();
    RelayListener(const RelayListener&) = delete;
    RelayListener& operator=(const RelayListener&) = delete;

    int WakeDescriptor() const { return epoll_; }
    std::vector<RelayTicket> TakeRequests();

private:
    // An accepted connection of a user who may use the device, until its request comes.
    struct Waiting {
        int fd;
        std::chrono::steady_clock::time_point until;
    };

    RelayListener(int socket, int epoll, int timer, std::string devicePath);
    void AcceptAll();
    // A ticket for a proper request; the connection is done with otherwise.
    std::optional<RelayTicket> ReadRequest(int fd);
    void Forget(int fd);
    void DropOverdue();
    void ArmTimer();

    int socket_;
    int epoll_;
    int timer_;  // wakes the owner when a connection has waited too long for its request
    std::string devicePath_;
    std::vector<Waiting> waiting_;
};

// Who holds the relay, as the kernel recorded it when it started listening.
struct RelayHolder {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string name;      // the process's name, as process lists show it
    bool trusted = false;  // it could open the device itself
};

class RelayRequest {
public:
    RelayRequest(int fd, bool connected, std::string devicePath);
    RelayRequest(RelayRequest&& other) noexcept;
    RelayRequest& operator=(RelayRequest&& other) noexcept;
    ~RelayRequest();

    // Waits at most `limit` for the answer. A connection closed unanswered is Released.
    RelayAnswer Ask(std::chrono::milliseconds limit);
    const RelayHolder& Holder() const { return holder_; }

private:
    void LearnHolder();

    int fd_;
    bool connected_;
    std::string devicePath_;
    RelayHolder holder_;
};

// The relay for the device at `devicePath` when a rizconfig listens for it.
std::optional<RelayRequest> ReachRelay(const std::string& devicePath);
