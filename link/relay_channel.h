// The relay channel: the port is opened by one process only, so a rizconfig run that finds it
// held by another rizconfig has that holder run its exchange for it (a heartbeat, a query, the
// settings, start or stop), between the holder's own exchanges. The channel is a local socket
// named after the device (its major and minor number) in the abstract namespace: it needs no
// file, and it goes away with the holder however the holder ends.
//
// One request per connection. The holder says "taken" as soon as it has read the request (so a
// holder that is frozen shows within the requester's short limit), then gives the answer once
// the exchange has run; a watch request is answered with every cycle-state reply the holder
// reads until either end closes. Anything that is not a request is dropped unanswered.
//
// Both ends check who the other is, from the kernel's record of the peer (user, group, groups),
// never from anything the peer says: the holder serves only a requester that could open the
// device itself, and a requester trusts only a holder that could, and that has the device open
// where its descriptors can be seen (a socket bound by anyone else would otherwise swallow a
// root job's heartbeats). Any local user can bind a name first: on POSIX a holder that finds its
// name taken by a process that does not hold the device listens under a fresh name beside it,
// where requesters look next.
//
// Holder:
//   RelayListener::Listen  listen for the device's requests while the port is open
//   WakeDescriptor         readable when TakeRequests has work: watch it in the owner's loop
//   TakeRequests           accept and check (refused requesters are answered at once), then
//                          read and acknowledge; each request comes back as a ticket
//   RelayTicket::Answer    tell the requester what became of its request
//   RelayTicket::Send      one more message of a watch
// Requester:
//   ReachRelay             the relay of the rizconfig that holds the device, if one listens
//   RelayRequest::Ask      send one request and wait for its answer
//   RelayRequest::Next     the next message of a watch
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a requester asks the holder to do: the window's exchanges, by name. Values are checked
// by the holder when it reads them, as outside input.
enum class RelayVerb {
    Heartbeat,      // the heartbeat start's: the three bytes with no drain before them
    ConfigQuery,    // "C?" and its wait; the answer carries the reply as read
    CycleQuery,     // "M?" and its wait; the answer carries the four bytes examined and the reply
    WriteSettings,  // the four setting frames, M D W R
    SendStart,      // drain, then "ST"
    SendStop,       // drain, then "SP"
    SendHeartbeat,  // drain, then the heartbeat (the window's heartbeat button)
    Watch,          // every cycle-state reply the holder reads, until either end closes
};

struct RelayCall {
    RelayVerb verb = RelayVerb::Heartbeat;
    // WriteSettings: start mode, delayed start, waiting time, reset time, as the frames carry
    // them (0 to 255).
    std::array<int, 4> values{};
};

std::string EncodeCall(const RelayCall& call);
std::optional<RelayCall> DecodeCall(std::string_view message);

// What became of a request. The holder answers with the first five; the last three are what the
// requester learns without an answer.
enum class RelayAnswer {
    Written,      // done: the frame or frames went out whole
    NotWritten,   // the line did not take them all
    Reply,        // a query's answer: the payload holds the reply
    Released,     // the holder let go of the port before it ran the exchange, or ended
    Refused,      // the requester may not use the device
    NoAnswer,     // none within the time asked for
    Untrusted,    // the relay belongs to a process that could not open the device: not asked
    Interrupted,  // the requester's own wake descriptor became readable (an end signal)
};

struct RelayResult {
    RelayAnswer answer = RelayAnswer::NoAnswer;
    std::string payload;  // Reply: the bytes; NotWritten: why, when the holder says
};

// Why a holder did not write a heartbeat: it has stopped the device, and a heartbeat now would
// arm it again.
inline constexpr std::string_view kNotWrittenAfterStop = "stopped";

// One request taken by the holder; it owns the connection until answered. Dropping it unanswered
// closes the connection, which the requester takes as the holder having let go.
class RelayTicket {
public:
    RelayTicket(int fd, RelayCall call) : fd_(fd), call_(call) {}
    RelayTicket(RelayTicket&& other) noexcept;
    RelayTicket& operator=(RelayTicket&& other) noexcept;
    ~RelayTicket();

    const RelayCall& call() const { return call_; }
    // The final answer; the connection is closed after it.
    void Answer(RelayAnswer answer, std::string_view payload = {});
    // One message of a watch, the connection kept; false when the requester has gone or does
    // not keep up (it is then closed: a holder never waits for a requester).
    bool Send(std::string_view payload);
    bool Open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    RelayCall call_;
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
    // A connection or a request waits, not yet taken (TakeRequests takes it).
    bool RequestWaiting() const;
    std::vector<RelayTicket> TakeRequests();

private:
    // An accepted connection of a user who may use the device, until its request comes.
    struct Waiting {
        int fd;
        std::chrono::steady_clock::time_point until;
    };

    RelayListener(int socket, int epoll, int timer, std::string devicePath);
    // Requests already sent with their connection go straight into `tickets`.
    void AcceptSome(std::vector<RelayTicket>& tickets);
    // A proper request becomes a ticket, and anything else closes the connection: true. False
    // while nothing has come yet (the connection is left as it was).
    bool ReadRequest(int fd, std::vector<RelayTicket>& tickets);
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
    long long pid = 0;
    std::string user;      // its user's name
    std::string name;      // the process's name, as process lists show it
    bool trusted = false;  // it could open the device itself
};

class RelayRequest {
public:
    // `channel`: the name connected to, for trying again while its queue is full (POSIX).
    RelayRequest(int fd, bool connected, std::string devicePath, std::string channel = {});
    RelayRequest(RelayRequest&& other) noexcept;
    RelayRequest& operator=(RelayRequest&& other) noexcept;
    ~RelayRequest();

    // Sends `call` and waits at most `takenLimit` for the holder to take it, then at most
    // `answerLimit` for the answer. A connection closed unanswered is Released. Given
    // `wakeDescriptor`, the wait ends as Interrupted once that descriptor is readable.
    RelayResult Ask(const RelayCall& call, std::chrono::milliseconds takenLimit,
                    std::chrono::milliseconds answerLimit, int wakeDescriptor = -1);
    // After a Watch was taken: the next message, within `limit`.
    RelayResult Next(std::chrono::milliseconds limit, int wakeDescriptor = -1);
    const RelayHolder& Holder() const { return holder_; }

private:
    void LearnHolder();
    // One message within `deadline`: the raw text, or the answer that ends the wait.
    RelayResult Receive(std::chrono::steady_clock::time_point deadline, int wakeDescriptor);

    int fd_;
    bool connected_;
    std::string devicePath_;
    std::string channel_;
    RelayHolder holder_;
    bool resetSeen_ = false;
};

// The relay for the device at `devicePath` when a rizconfig listens for it.
std::optional<RelayRequest> ReachRelay(const std::string& devicePath);
