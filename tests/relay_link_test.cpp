// The heartbeat relay's channel, without any window: a request and its answer, what is dropped
// unanswered, nothing left behind by a holder that ends, and who is served or trusted, judged
// from the device's permissions as the kernel would. Requesters and holders of another user are
// forked processes acting as nobody, so nothing here runs Qt.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/device_access.h"
#include "link/relay_channel.h"
#include "tests/support/as_nobody.h"
#include "tests/support/poll_until.h"
#include "tests/support/pty_port.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Bounds a failing test only.
constexpr auto kLimit = 10s;

// Serves the listener on a thread of its own for as long as it lives, answering every ticket
// with `answer`; counts the tickets.
class Server {
public:
    Server(RelayListener& listener, RelayAnswer answer)
        : thread_([this, &listener, answer] {
              while (!stop_) {
                  for (RelayTicket& ticket : listener.TakeRequests()) {
                      ++tickets_;
                      ticket.Answer(answer);
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~Server() {
        stop_ = true;
        thread_.join();
    }
    int tickets() const { return tickets_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> tickets_{0};
    std::thread thread_;
};

// The heartbeat start's request, with one limit for the holder to take it and to answer.
RelayAnswer AskHeartbeat(RelayRequest& request, std::chrono::milliseconds limit) {
    return request.Ask({RelayVerb::Heartbeat, {}}, limit, limit).answer;
}

// A plain connection to the device's channel, for sending what a rizconfig never sends.
int ConnectRaw(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0) return -1;
    const std::string name = "rizconfig-relay-" + std::to_string(::major(device.st_rdev)) + ":" +
                             std::to_string(::minor(device.st_rdev));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end has closed the connection without a word.
bool ClosedUnanswered(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

class RelayTest : public ::testing::Test {
protected:
    TempDir ports_;
    PtyPort port_{ports_, 5};
    std::unique_ptr<RelayListener> listener_ = RelayListener::Listen(port_.link());

    // The requests the listener has taken, once there are any (none after kLimit).
    std::vector<RelayTicket> AwaitTickets() {
        std::vector<RelayTicket> tickets;
        PollUntil(
            [&] {
                tickets = listener_->TakeRequests();
                return !tickets.empty();
            },
            kLimit);
        return tickets;
    }
};

// ---- A request and its answer ----------------------------------------------------------------

struct AnswerCase {
    const char* name;
    std::optional<RelayAnswer> given;  // nothing: the holder drops the ticket unanswered
    RelayAnswer heard;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayAnswerTest : public RelayTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RelayAnswerTest, TheRequesterHearsWhatTheHolderAnswers) {
    ASSERT_NE(listener_, nullptr);
    std::optional<RelayRequest> request = ReachRelay(port_.link());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Holder().pid, ::getpid());
    EXPECT_TRUE(request->Holder().trusted);
    auto heard = std::async(std::launch::async, [&] { return AskHeartbeat(*request, kLimit); });

    std::vector<RelayTicket> tickets = AwaitTickets();
    ASSERT_FALSE(tickets.empty());
    ASSERT_EQ(tickets.size(), 1u);
    if (GetParam().given) {
        tickets.front().Answer(*GetParam().given);
    } else {
        tickets.clear();
    }
    EXPECT_EQ(heard.get(), GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayAnswerTest,
    ::testing::Values(AnswerCase{"Written", RelayAnswer::Written, RelayAnswer::Written},
                      AnswerCase{"NotWritten", RelayAnswer::NotWritten, RelayAnswer::NotWritten},
                      AnswerCase{"PortReleased", RelayAnswer::Released, RelayAnswer::Released},
                      AnswerCase{"DroppedUnanswered", std::nullopt, RelayAnswer::Released}),
    [](const auto& info) { return std::string(info.param.name); });

// Every request as it goes over the channel and back, and a query's reply with its bytes.
TEST(RelayCalls, EveryRequestCrossesTheChannelAsItWasAsked) {
    const RelayCall calls[] = {
        {RelayVerb::Heartbeat, {}},     {RelayVerb::ConfigQuery, {}},
        {RelayVerb::CycleQuery, {}},    {RelayVerb::WriteSettings, {2, 30, 254, 0}},
        {RelayVerb::SendStart, {}},     {RelayVerb::SendStop, {}},
        {RelayVerb::SendHeartbeat, {}}, {RelayVerb::Watch, {}},
    };
    for (const RelayCall& call : calls) {
        const std::optional<RelayCall> back = DecodeCall(EncodeCall(call));
        ASSERT_TRUE(back) << EncodeCall(call);
        EXPECT_EQ(back->verb, call.verb) << EncodeCall(call);
        EXPECT_EQ(back->values, call.values) << EncodeCall(call);
    }
    EXPECT_EQ(EncodeCall(calls[3]), "write 2 30 254 0");
}

TEST_F(RelayTest, TheHolderTakesARequestAtOnceAndAnswersWhenItHasRun) {
    ASSERT_NE(listener_, nullptr);
    std::optional<RelayRequest> request = ReachRelay(port_.link());
    ASSERT_TRUE(request);
    // Taken within a short limit, answered well after it: a holder whose exchange takes long is
    // not mistaken for one that froze.
    auto heard = std::async(std::launch::async, [&] {
        return request->Ask({RelayVerb::ConfigQuery, {}}, 1s, kLimit);
    });
    std::vector<RelayTicket> tickets = AwaitTickets();
    ASSERT_FALSE(tickets.empty());
    EXPECT_EQ(tickets.front().call().verb, RelayVerb::ConfigQuery);
    std::this_thread::sleep_for(1500ms);
    const std::string reply("W060$R005$D010$M1\n\r\0\xff", 21);
    tickets.front().Answer(RelayAnswer::Reply, reply);
    const RelayResult result = heard.get();
    EXPECT_EQ(result.answer, RelayAnswer::Reply);
    EXPECT_EQ(result.payload, reply);
}

TEST_F(RelayTest, AHolderThatNeverServesLeavesTheRequesterWithNoAnswer) {
    ASSERT_NE(listener_, nullptr);
    std::optional<RelayRequest> request = ReachRelay(port_.link());
    ASSERT_TRUE(request);
    EXPECT_EQ(AskHeartbeat(*request, 300ms), RelayAnswer::NoAnswer);
}

// Only the one request is served; anything else, and a connection that says nothing, is
// closed unanswered, and the holder goes on serving.
TEST_F(RelayTest, AnythingButTheRequestIsClosedUnanswered) {
    ASSERT_NE(listener_, nullptr);
    // In rounds that fit the holder's queue of connections, which nobody takes from meanwhile.
    const std::vector<std::vector<std::string>> rounds = {
        {"heartbeats", "HEARTBEAT", "heart", std::string(1, '\0'), "cycle", "send reboot"},
        {"write 1 2 3", "write 1 2 3 256", "write +1 2 3 4", "write 1  2 3 4", "write 1 2 3 4 ",
         "write 1 2 3 0x4"},
    };
    for (const auto& messages : rounds) {
        std::vector<int> connections;
        for (const std::string& message : messages) {
            const int fd = ConnectRaw(port_.link());
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::send(fd, message.data(), message.size(), 0),
                      static_cast<ssize_t>(message.size()));
            connections.push_back(fd);
        }
        const int silent = ConnectRaw(port_.link());
        ASSERT_GE(silent, 0);
        connections.push_back(silent);

        std::size_t tickets = 0;
        EXPECT_TRUE(PollUntil(
            [&] {
                tickets += listener_->TakeRequests().size();
                for (int fd : connections)
                    if (!ClosedUnanswered(fd)) return false;
                return true;
            },
            kLimit));
        EXPECT_EQ(tickets, 0u);
        for (int fd : connections)
            ::close(fd);
    }

    Server server(*listener_, RelayAnswer::Written);
    std::optional<RelayRequest> request = ReachRelay(port_.link());
    ASSERT_TRUE(request);
    EXPECT_EQ(AskHeartbeat(*request, kLimit), RelayAnswer::Written);
}

// ---- Nothing left behind ----------------------------------------------------------------------

TEST_F(RelayTest, AHolderThatEndsOrIsKilledLeavesNothingBehind) {
    ASSERT_NE(listener_, nullptr);
    EXPECT_EQ(RelayListener::Listen(port_.link()), nullptr) << "one holder per device";
    listener_.reset();
    EXPECT_FALSE(ReachRelay(port_.link()));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const auto listening = RelayListener::Listen(port_.link());
        const char ok = listening ? 'y' : 'n';
        [[maybe_unused]] const ssize_t put = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(ReachRelay(port_.link()));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_FALSE(ReachRelay(port_.link()));
    EXPECT_NE(RelayListener::Listen(port_.link()), nullptr);
}

// ---- Who is served, who is trusted --------------------------------------------------------------

// The device's permissions as udev may set them, for a user not its owner. A file stands in for
// the device node: the judgement reads only its owner, group, mode and access list.
struct AccessCase {
    const char* name;
    mode_t mode;
    std::vector<gid_t> groups;              // the user's supplementary groups
    std::vector<std::uint16_t> aclEntries;  // tag, permissions, id (low 16 bits) triples
    bool mayOpen;
};

void PrintTo(const AccessCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr uid_t kUser = 4321;
constexpr gid_t kDeviceGroup = 4322;
constexpr gid_t kOtherGroup = 4323;

class DeviceAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(DeviceAccessTest, JudgesAsTheKernelDoes) {
    const AccessCase& c = GetParam();
    TempDir dir;
    const std::string device = dir.path() + "/ttyACM0";
    std::ofstream(device).put('\n');
    ASSERT_EQ(::chown(device.c_str(), 0, kDeviceGroup), 0);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    if (!c.aclEntries.empty()) {
        std::vector<std::uint8_t> acl(4);
        const std::uint32_t version = 2;
        std::memcpy(acl.data(), &version, 4);
        for (std::size_t i = 0; i + 2 < c.aclEntries.size(); i += 3) {
            const std::uint16_t tag = c.aclEntries[i], permissions = c.aclEntries[i + 1];
            const std::uint32_t id = c.aclEntries[i + 2];
            std::uint8_t entry[8];
            std::memcpy(entry, &tag, 2);
            std::memcpy(entry + 2, &permissions, 2);
            std::memcpy(entry + 4, &id, 4);
            acl.insert(acl.end(), entry, entry + 8);
        }
        if (::setxattr(device.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
    }
    EXPECT_EQ(CouldOpenReadWrite({kUser, kUser, c.groups}, device), c.mayOpen);
    EXPECT_TRUE(CouldOpenReadWrite({0, 0, {}}, device)) << "root opens everything";
}

constexpr std::uint16_t kUserObj = 0x01, kNamedUser = 0x02, kGroupObj = 0x04, kNamedGroup = 0x08,
                        kMask = 0x10, kOther = 0x20, kNoId = 0xffff;

INSTANTIATE_TEST_SUITE_P(
    Relay, DeviceAccessTest,
    ::testing::Values(AccessCase{"NotInTheGroup", 0660, {kOtherGroup}, {}, false},
                      AccessCase{"InTheGroup", 0660, {kOtherGroup, kDeviceGroup}, {}, true},
                      AccessCase{"GroupMayOnlyRead", 0640, {kDeviceGroup}, {}, false},
                      // The group's bits decide for a member even where the others' would allow.
                      AccessCase{"GroupBitsDenyAMember", 0606, {kDeviceGroup}, {}, false},
                      AccessCase{"OpenToEveryone", 0666, {}, {}, true},
                      // TAG+="uaccess": an entry for the seat's user.
                      AccessCase{"AccessListNamesTheUser",
                                 0660,
                                 {},
                                 {kUserObj, 6, kNoId, kNamedUser, 6, kUser & 0xffff, kGroupObj, 6,
                                  kNoId, kMask, 6, kNoId, kOther, 0, kNoId},
                                 true},
                      AccessCase{"AccessListMaskLimitsTheUser",
                                 0640,
                                 {},
                                 {kUserObj, 6, kNoId, kNamedUser, 6, kUser & 0xffff, kGroupObj, 4,
                                  kNoId, kMask, 4, kNoId, kOther, 0, kNoId},
                                 false},
                      AccessCase{"AccessListNamesAnotherGroup",
                                 0660,
                                 {kOtherGroup},
                                 {kUserObj, 6, kNoId, kGroupObj, 6, kNoId, kNamedGroup, 6,
                                  kOtherGroup & 0xffff, kMask, 6, kNoId, kOther, 0, kNoId},
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A requester acting as nobody, against a holder (this process, root) that serves it.
struct PeerCase {
    const char* name;
    mode_t mode;  // of the device, owned by root:kDeviceGroup
    std::vector<gid_t> groups;
    RelayAnswer heard;
};

void PrintTo(const PeerCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayPeerTest : public RelayTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(RelayPeerTest, ServesOnlyARequesterThatCouldOpenTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const PeerCase& c = GetParam();
    ASSERT_NE(listener_, nullptr);
    ASSERT_EQ(::chown(port_.slavePath().c_str(), 0, kDeviceGroup), 0);
    ASSERT_EQ(::chmod(port_.slavePath().c_str(), c.mode), 0);

    int tickets = 0;
    RelayAnswer heard = RelayAnswer::NoAnswer;
    {
        Server server(*listener_, RelayAnswer::Written);
        const std::string link = port_.link();
        const NobodyRun run = RunAsNobody(c.groups, [link] {
            std::optional<RelayRequest> request = ReachRelay(link);
            const RelayAnswer answer =
                request ? AskHeartbeat(*request, kLimit) : RelayAnswer::NoAnswer;
            return std::string(reinterpret_cast<const char*>(&answer), sizeof answer);
        });
        ASSERT_TRUE(run.succeeded()) << "status " << run.status;
        ASSERT_EQ(run.output.size(), sizeof heard);
        std::memcpy(&heard, run.output.data(), sizeof heard);
        tickets = server.tickets();
    }
    EXPECT_EQ(heard, c.heard);
    // A refused request never reaches the owner of the listener: nothing can be written for it.
    EXPECT_EQ(tickets, c.heard == RelayAnswer::Written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayPeerTest,
    ::testing::Values(PeerCase{"NotInTheDevicesGroup", 0660, {}, RelayAnswer::Refused},
                      PeerCase{"InTheDevicesGroup", 0660, {kDeviceGroup}, RelayAnswer::Written},
                      PeerCase{"DeviceOpenToAll", 0666, {}, RelayAnswer::Written}),
    [](const auto& info) { return std::string(info.param.name); });

// A relay bound by a process that could not open the device is not trusted with a root job's
// heartbeat: it is not asked at all.
TEST_F(RelayTest, ARelayOfAProcessThatCouldNotOpenTheDeviceIsNotAsked) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    listener_.reset();
    ASSERT_EQ(::chown(port_.slavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(port_.slavePath().c_str(), 0600), 0);

    const std::string link = port_.link();
    // The requester says when it has made up its mind; the squatter listens until then.
    int decided[2];
    ASSERT_EQ(::pipe2(decided, O_CLOEXEC), 0);
    auto asked = std::async(std::launch::async, [link, &decided] {
        std::optional<RelayRequest> request;
        PollUntil([&] { return (request = ReachRelay(link)).has_value(); }, kLimit);
        const RelayAnswer answer = request ? AskHeartbeat(*request, kLimit) : RelayAnswer::Released;
        ::close(decided[1]);
        return answer;
    });
    const int doneReading = decided[0], doneWriting = decided[1];
    const NobodyRun squatter = RunAsNobody({}, [link, doneReading, doneWriting] {
        ::close(doneWriting);  // the requester's alone: its close is the end of listening
        const auto listener = RelayListener::Listen(link);
        if (!listener) return std::string("cannot listen");
        std::size_t requests = 0;
        pollfd done{doneReading, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (::poll(&done, 1, 5) == 0 && std::chrono::steady_clock::now() < until)
            requests += listener->TakeRequests().size();
        requests += listener->TakeRequests().size();
        return std::to_string(requests) + " requests";
    });
    EXPECT_EQ(asked.get(), RelayAnswer::Untrusted);
    EXPECT_EQ(squatter.output, "0 requests");
    ::close(decided[0]);
}

}  // namespace
