// The simulated watchdog, seen as the tool sees it: a raw client on the pseudo-terminal that
// the device links as DIR/COM5. Its frame cutting and cycle are also checked on their own,
// with plain byte strings and a clock the test holds.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/frame_splitter.h"
#include "sim/sim_device.h"
#include "sim/watchdog_model.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using rizsim::Fault;
using Clock = std::chrono::steady_clock;

// Generous: the machine is shared, and a limit is only ever reached when something is wrong.
constexpr auto kPatience = 10s;

bool waitUntil(const std::function<bool()>& condition) {
    return PollUntil(condition, kPatience, 2ms);
}

class Client {
public:
    explicit Client(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios tio{};
            ::tcgetattr(fd_, &tio);
            ::cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL | CREAD;
            ::cfsetspeed(&tio, B9600);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool write(std::string_view bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until `count` bytes are in or the patience runs out; `reads` counts the pieces.
    std::string read(std::size_t count, int* reads = nullptr) {
        std::string got;
        const auto deadline = Clock::now() + kPatience;
        while (got.size() < count && Clock::now() < deadline) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
            if (reads) {
                ++*reads;
            }
        }
        return got;
    }

    // As the tool does: drop what is waiting, send the query, read the reply.
    std::string ask(std::string_view query, std::size_t replyLength) {
        ::tcflush(fd_, TCIFLUSH);
        return write(query) ? read(replyLength) : std::string("<write failed>");
    }

private:
    int fd_ = -1;
};

class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(device_.plug(dir_.path(), 5)); }

    std::string link() const { return dir_.comPath(5); }

    // Asks "M?" until the device answers with the given state.
    bool reachesState(Client& client, int state) {
        const std::string wanted = "M" + std::to_string(state) + "\n\r";
        return waitUntil([&] { return client.ask("M?\n\r", 4) == wanted; });
    }

    std::vector<int> statesSeen() {
        std::lock_guard lock(statesMutex_);
        return states_;
    }

    TempDir dir_;  // declared first so the device unplugs before it goes
    // Filled by the device's observer; declared first so the device stops before they go.
    std::mutex statesMutex_;
    std::vector<int> states_;
    rizsim::SimDevice device_;
};

TEST_F(SimDeviceTest, ConfigReplyFollowsTheSettingFrames) {
    Client client(link());
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(client.ask("C?\n\r", 19), "W060$R005$D010$M1\n\r");

    ASSERT_TRUE(client.write("W30\n\rR7\n\rD12\n\rM2\n\r"));
    EXPECT_EQ(client.read(16), "OK\n\rOK\n\rOK\n\rOK\n\r");
    EXPECT_EQ(client.ask("C?\n\r", 19), "W030$R007$D012$M2\n\r");

    // Out of range and unknown frames change nothing and are refused.
    ASSERT_TRUE(client.write("W0\n\rM3\n\rXY\n\r"));
    EXPECT_EQ(client.read(12), "ER\n\rER\n\rER\n\r");
    EXPECT_EQ(client.ask("C?\n\r", 19), "W030$R007$D012$M2\n\r");
}

TEST_F(SimDeviceTest, LogsEveryFrameAndByteInOrder) {
    Client client(link());
    ASSERT_TRUE(client.write("C?\n\r$WDzz$WDST\n\r"));
    ASSERT_TRUE(device_.waitForFrames(5, kPatience));
    std::vector<std::string> frames;
    for (const auto& frame : device_.frames()) {
        frames.push_back(frame.bytes);
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"C?\n\r", "$WD", "zz", "$WD", "ST\n\r"}));
    EXPECT_EQ(device_.receivedBytes(), "C?\n\r$WDzz$WDST\n\r");

    device_.clearLog();
    EXPECT_TRUE(device_.frames().empty());
    EXPECT_TRUE(device_.receivedBytes().empty());
}

TEST_F(SimDeviceTest, CycleRunsAndAnswersCommands) {
    device_.setObserver({nullptr, [this](int state) {
                             std::lock_guard lock(statesMutex_);
                             states_.push_back(state);
                         }});
    device_.setTimeScale(0.01);  // initializing 10 ms, waiting 600 ms, reset 50 ms
    Client client(link());
    ASSERT_TRUE(reachesState(client, 2));

    // Start mode 1: the first heartbeat starts the device; without more of them it resets
    // and comes back through initializing to waiting for start.
    ASSERT_TRUE(client.write("$WD"));
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<int> seen = statesSeen();
        const std::vector<int> cycle{3, 4, 1, 2};
        return std::search(seen.begin(), seen.end(), cycle.begin(), cycle.end()) != seen.end();
    }));

    ASSERT_TRUE(client.write("ST\n\r"));
    EXPECT_TRUE(reachesState(client, 3));
    ASSERT_TRUE(client.write("SP\n\r"));
    EXPECT_TRUE(reachesState(client, 2));

    // Start mode 2 starts by itself after the delay.
    ASSERT_TRUE(client.write("D5\n\rM2\n\r"));
    EXPECT_TRUE(reachesState(client, 3));

    device_.setCycleState(5);
    EXPECT_EQ(client.ask("M?\n\r", 4), "M5\n\r");
}

TEST_F(SimDeviceTest, UnplugHangsUpAndReplugGivesAWorkingLink) {
    {
        Client client(link());
        ASSERT_TRUE(client.isOpen());
        device_.unplug();
        pollfd pfd{client.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&pfd, 1, 10'000), 1);
        char byte;
        const ssize_t n = ::read(client.fd(), &byte, 1);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read gave " << n;
        struct stat st {};
        EXPECT_NE(::lstat(link().c_str(), &st), 0);
    }
    ASSERT_TRUE(device_.replug());
    EXPECT_EQ(std::filesystem::read_symlink(link()), device_.slavePath());
    Client client(link());
    EXPECT_EQ(client.ask("C?\n\r", 19), "W060$R005$D010$M1\n\r");
}

// The tool closes and opens the port again between runs; the line must stay up meanwhile.
TEST_F(SimDeviceTest, SurvivesTheClientReopening) {
    EXPECT_EQ(Client(link()).ask("C?\n\r", 19), "W060$R005$D010$M1\n\r");
    EXPECT_EQ(Client(link()).ask("C?\n\r", 19), "W060$R005$D010$M1\n\r");
}

struct ReplyCase {
    const char* name;
    Fault fault;
    const char* configOverride;  // nullptr: the reply built from the settings
    const char* query;
    std::string reply;
};

class ReplyShapes : public SimDeviceTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyShapes, QueryIsAnsweredInItsShape) {
    const ReplyCase& c = GetParam();
    device_.setCycleState(4);
    device_.setFault(c.fault);
    if (c.configOverride) {
        device_.setConfigReply(c.configOverride);
    }
    Client client(link());
    EXPECT_EQ(client.ask(c.query, c.reply.size()), c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyShapes,
    ::testing::Values(ReplyCase{"Config", Fault::None, nullptr, "C?\n\r", "W060$R005$D010$M1\n\r"},
                      ReplyCase{"Cycle", Fault::None, nullptr, "M?\n\r", "M4\n\r"},
                      ReplyCase{"Override", Fault::None, "1$2$3$x\n\r", "C?\n\r", "1$2$3$x\n\r"},
                      ReplyCase{"NoDigitsConfig", Fault::NoDigits, nullptr, "C?\n\r", "WRDM\n\r"},
                      ReplyCase{"NoDigitsCycle", Fault::NoDigits, nullptr, "M?\n\r", "MX\n\r"},
                      ReplyCase{"ShortConfig", Fault::ShortReply, nullptr, "C?\n\r",
                                "60$5$10$1\n\r"},
                      ReplyCase{"ShortCycle", Fault::ShortReply, nullptr, "M?\n\r", "4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDeviceTest, SilentAnswersNothing) {
    device_.setCycleState(4);
    device_.setFault(Fault::Silent);
    Client client(link());
    ASSERT_TRUE(client.write("C?\n\r"));
    ASSERT_TRUE(device_.waitForFrames(1, kPatience));
    device_.setFault(Fault::None);
    // Whatever arrives first answers the second query: the first one got nothing.
    EXPECT_EQ(client.ask("M?\n\r", 4), "M4\n\r");
}

TEST_F(SimDeviceTest, SlowSendsOneByteAtATime) {
    device_.setFault(Fault::Slow);
    Client client(link());
    ASSERT_TRUE(client.write("C?\n\r"));
    int reads = 0;
    EXPECT_EQ(client.read(19, &reads), "W060$R005$D010$M1\n\r");
    EXPECT_GT(reads, 1);
}

TEST_F(SimDeviceTest, FloodKeepsSending) {
    device_.setFault(Fault::Flood);
    Client client(link());
    // Far more than the line's buffers hold: the device refills them as they are read.
    const std::string got = client.read(256 * 1024);
    EXPECT_EQ(got.size(), 256u * 1024);
    EXPECT_NE(got.find("~FLOOD~0123456789\n\r"), std::string::npos);
}

TEST_F(SimDeviceTest, HoldWritesMakesTheClientsWritesWait) {
    device_.setFault(Fault::HoldWrites);
    Client client(link());
    errno = 0;
    EXPECT_EQ(::write(client.fd(), "C?\n\r", 4), -1);
    EXPECT_EQ(errno, EAGAIN);
    pollfd pfd{client.fd(), POLLOUT, 0};
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);

    device_.setFault(Fault::None);
    EXPECT_EQ(client.ask("C?\n\r", 19), "W060$R005$D010$M1\n\r");
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;
    bool waitingForCr;
};

class FrameSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FrameSplitting, CutsFramesWhereTheDeviceDoes) {
    rizsim::FrameSplitter splitter;
    std::vector<std::string> frames;
    for (const std::string& chunk : GetParam().chunks) {
        for (std::string& frame : splitter.feed(chunk)) {
            frames.push_back(std::move(frame));
        }
    }
    EXPECT_EQ(frames, GetParam().frames);
    EXPECT_EQ(splitter.waitingForCr(), GetParam().waitingForCr);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameSplitting,
    ::testing::Values(
        SplitCase{"Query", {"C?\n\r"}, {"C?\n\r"}, false},
        SplitCase{"ByteByByte", {"M", "?", "\n", "\r", "$", "W", "D"}, {"M?\n\r", "$WD"}, false},
        SplitCase{"Heartbeats", {"$WD$WD"}, {"$WD", "$WD"}, false},
        SplitCase{"SettingsInARow", {"W30\n\rR7\n\r"}, {"W30\n\r", "R7\n\r"}, false},
        SplitCase{"LfWithoutCr", {"ST\nSP\n\r"}, {"ST\n", "SP\n\r"}, false},
        SplitCase{"CrStillToCome", {"ST\n"}, {}, true},
        SplitCase{
            "GarbageBeforeHeartbeat", {"\x01zz$WDM?\n\r"}, {"\x01zz", "$WD", "M?\n\r"}, false},
        SplitCase{"HeartbeatAcrossReads", {"$W", "D"}, {"$WD"}, false},
        SplitCase{"EndlessLine", {std::string(300, 'x') + "$W"}, {std::string(300, 'x')}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchdogModel, HeartbeatsKeepItWaitingUntilTheyStop) {
    rizsim::WatchdogModel model({.waiting = 60, .reset = 5, .delay = 10, .mode = 1});
    const Clock::time_point t0{};
    model.powerUp(t0);
    model.advance(t0 + 999ms);
    EXPECT_EQ(model.state(), 1);
    model.advance(t0 + 1s);
    EXPECT_EQ(model.state(), 2);
    EXPECT_FALSE(model.nextDeadline());  // mode 1 waits for the first heartbeat

    model.handleFrame("$WD", t0 + 2s);
    EXPECT_EQ(model.state(), 3);
    model.handleFrame("$WD", t0 + 61s);  // restarts the 60 s
    model.advance(t0 + 120s);
    EXPECT_EQ(model.state(), 3);
    model.advance(t0 + 121s);
    EXPECT_EQ(model.state(), 4);
    model.advance(t0 + 126s + 1s);  // reset 5 s, initializing 1 s
    EXPECT_EQ(model.state(), 2);
    EXPECT_EQ(model.takeChanges(), (std::vector<int>{1, 2, 3, 4, 1, 2}));
}

TEST(WatchdogModel, DelayedStartAndStop) {
    rizsim::WatchdogModel model({.waiting = 60, .reset = 5, .delay = 10, .mode = 2});
    const Clock::time_point t0{};
    model.powerUp(t0);
    model.advance(t0 + 1s);
    model.handleFrame("$WD", t0 + 2s);  // a heartbeat does not start mode 2
    EXPECT_EQ(model.state(), 2);
    model.advance(t0 + 11s);
    EXPECT_EQ(model.state(), 3);
    model.handleFrame("SP\n\r", t0 + 12s);
    EXPECT_EQ(model.state(), 2);
    model.setTimeScale(0.5, t0 + 12s);  // the 10 s delay left now takes 5 s
    model.advance(t0 + 16s);
    EXPECT_EQ(model.state(), 2);
    model.advance(t0 + 17s);
    EXPECT_EQ(model.state(), 3);
}

}  // namespace
