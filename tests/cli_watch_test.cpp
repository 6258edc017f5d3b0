// rizconfig watch: a line at the start and one at each change of the cycle state; ends cleanly
// on SIGINT and SIGTERM with the port let go, and with status 3 when the device goes away.
#include <signal.h>

#include <sstream>

#include "link/serial_port.h"
#include "tests/cli_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

class Watch : public CliOnDevice {
protected:
    // rizconfig watch running, its output in files.
    std::unique_ptr<ChildProgram> Start(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = RizconfigArgv({"watch"});
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<ChildProgram>(argv, Environment(), out(), err());
    }
    bool LinesReach(std::size_t count) {
        return PollUntil([&] { return Lines(ReadFile(out())).size() >= count; }, kRunLimit);
    }
    std::string out() const { return outputs.path() + "/out"; }
    std::string err() const { return outputs.path() + "/err"; }
    TempDir outputs;
};

// "2026-12-16T00:14:18+00:00 3, Waiting for "aLive"": the time stamp, then the state.
void ExpectStampedLine(const std::string& line, const std::string& state) {
    ASSERT_GT(line.size(), 26u) << line;
    EXPECT_EQ(line.substr(26), state) << line;
    const std::string stamp = line.substr(0, 25);
    for (const std::size_t dash : {4u, 7u})
        EXPECT_EQ(stamp[dash], '-') << stamp;
    EXPECT_EQ(stamp[10], 'T') << stamp;
    EXPECT_TRUE(stamp[19] == '+' || stamp[19] == '-') << stamp;
    EXPECT_EQ(stamp[22], ':') << stamp;
}

struct EndCase {
    const char* name;
    int signal;
    bool json;
};

class WatchEnds : public Watch, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WatchEnds, FollowsAChangeAndEndsCleanlyOnTheSignal) {
    device.setCycleState(rizsim::kWaitingForStart);
    auto watch =
        Start(GetParam().json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    ASSERT_TRUE(LinesReach(1)) << ReadFile(err());
    device.setCycleState(rizsim::kResetOrPowerCut);
    ASSERT_TRUE(LinesReach(2)) << ReadFile(err());

    ::kill(watch->pid(), GetParam().signal);
    EXPECT_EQ(Describe(watch->WaitForEnd(kRunLimit)), Exited(kExitDone));
    EXPECT_EQ(ReadFile(err()), "");
    const std::vector<std::string> lines = Lines(ReadFile(out()));
    ASSERT_EQ(lines.size(), 2u) << ReadFile(out());
    if (GetParam().json) {
        EXPECT_EQ(lines[0].rfind("{\"time\":\"", 0), 0u) << lines[0];
        EXPECT_NE(lines[1].find("\",\"cycle_state\":4,\"cycle_state_name\":\"Reset or Power "
                                "Cut\"}"),
                  std::string::npos)
            << lines[1];
    } else {
        ExpectStampedLine(lines[0], "2, Waiting for start");
        ExpectStampedLine(lines[1], "4, Reset or Power Cut");
    }
    // The port was let go: it opens again at once.
    const OpenAttempt again = OpenSerialDevice(ports.comPath(5));
    EXPECT_EQ(again.outcome, OpenOutcome::Opened);
    CloseSerialDevice(again.fd);
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchEnds,
                         ::testing::Values(EndCase{"Interrupt", SIGINT, false},
                                           EndCase{"TerminateJson", SIGTERM, true}),
                         [](const auto& info) { return info.param.name; });

// The device goes away: status 3 and a line that says so; in JSON, a log shipper learns that
// the states stopped: the last record says the device went away.
struct GoneCase {
    const char* name;
    friend void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }
    bool json;
    std::size_t lines;
    const char* lastLine;  // a piece of the last line of the output
};

class WatchGone : public Watch, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(WatchGone, ADeviceThatGoesAwayEndsItWithThree) {
    const GoneCase& c = GetParam();
    device.setCycleState(rizsim::kWaitingForStart);
    auto watch = Start(c.json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    ASSERT_TRUE(LinesReach(1)) << ReadFile(err());
    device.unplug();
    EXPECT_EQ(Describe(watch->WaitForEnd(kRunLimit)), Exited(kExitNoDevice));
    EXPECT_EQ(ReadFile(err()), "rizconfig: COM5 (" + ComPath(5) + "): the device went away\n");
    const std::vector<std::string> lines = Lines(ReadFile(out()));
    ASSERT_EQ(lines.size(), c.lines) << ReadFile(out());
    EXPECT_NE(lines.back().find(c.lastLine), std::string::npos) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WatchGone,
    ::testing::Values(GoneCase{"Text", false, 1, "2, Waiting for start"},
                      GoneCase{"Json", true, 2,
                               "\",\"cycle_state\":0,\"cycle_state_name\":\"not known\","
                               "\"device_gone\":true}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A state of 0 (or 256: its low 8 bits) is no state, shown as the window shows it, with no item
// marked; a reply without a digit changes nothing. Text and JSON say the same.
TEST_F(Watch, AStateOfZeroIsNoStateAndAReplyWithoutADigitKeepsTheLast) {
    device.setCycleState(rizsim::kWaitingForAlive);
    for (const bool json : {false, true}) {
        device.setCycleReply(std::nullopt);
        // The last run's lines must not count for this one's.
        std::filesystem::remove(out());
        auto watch = Start(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        ASSERT_TRUE(LinesReach(1)) << ReadFile(err());
        device.setCycleReply("M256\n\r");
        ASSERT_TRUE(LinesReach(2)) << ReadFile(err());
        device.setCycleReply("MX\n\r");
        ASSERT_TRUE(device.waitForFrames(device.frames().size() + 5, kRunLimit));
        device.setCycleReply(std::nullopt);
        ASSERT_TRUE(LinesReach(3)) << ReadFile(err());
        ::kill(watch->pid(), SIGTERM);
        EXPECT_EQ(Describe(watch->WaitForEnd(kRunLimit)), Exited(kExitDone));
        const std::vector<std::string> lines = Lines(ReadFile(out()));
        ASSERT_EQ(lines.size(), 3u) << ReadFile(out());
        if (json) {
            EXPECT_NE(lines[1].find("\"cycle_state\":0,\"cycle_state_name\":\"not known\"}"),
                      std::string::npos)
                << lines[1];
            EXPECT_NE(lines[2].find("\"cycle_state\":3,"), std::string::npos) << lines[2];
        } else {
            ExpectStampedLine(lines[0], "3, Waiting for \"aLive\"");
            ExpectStampedLine(lines[1], "0, not known");
            ExpectStampedLine(lines[2], "3, Waiting for \"aLive\"");
        }
    }
}

// --follow: a device that goes away is waited for, and followed again once it is back.
TEST_F(Watch, FollowWaitsForTheDeviceToComeBack) {
    device.setCycleState(rizsim::kWaitingForAlive);
    auto watch = Start({"--follow", "--json"});
    ASSERT_TRUE(LinesReach(1)) << ReadFile(err());
    device.unplug();
    ASSERT_TRUE(LinesReach(2)) << ReadFile(err());
    ASSERT_TRUE(PollUntil(
        [&] { return ReadFile(err()).find("waiting for the device") != std::string::npos; },
        kRunLimit));
    ASSERT_TRUE(device.replug());
    ASSERT_TRUE(LinesReach(3)) << ReadFile(err());
    EXPECT_FALSE(watch->Ended());
    ::kill(watch->pid(), SIGTERM);
    EXPECT_EQ(Describe(watch->WaitForEnd(kRunLimit)), Exited(kExitDone));
    const std::vector<std::string> lines = Lines(ReadFile(out()));
    ASSERT_EQ(lines.size(), 3u) << ReadFile(out());
    EXPECT_NE(lines[1].find("\"device_gone\":true"), std::string::npos) << lines[1];
    EXPECT_EQ(ReadFile(err()), "rizconfig: COM5 (" + ComPath(5) +
                                   "): the device went away\n"
                                   "rizconfig: waiting for the device to come back\n");
}

// A watch that finds the port held hears every state the holder reads, and takes the port
// itself once the holder lets go.
TEST_F(Watch, ThroughAHolderAndOnAfterItLetsGo) {
    device.setCycleState(rizsim::kWaitingForStart);
    ChildProgram holder(RizconfigArgv({"watch"}), Environment(), outputs.path() + "/holder",
                        outputs.path() + "/holder");
    ASSERT_TRUE(device.waitForFrames(1, kRunLimit));
    auto watch = Start({"--json"});
    ASSERT_TRUE(LinesReach(1)) << ReadFile(err());
    device.setCycleState(rizsim::kResetOrPowerCut);
    ASSERT_TRUE(LinesReach(2)) << ReadFile(err());
    EXPECT_EQ(Describe(holder.Terminate(kRunLimit)), RizconfigEndAfterSigterm());
    device.setCycleState(rizsim::kWaitingForAlive);
    ASSERT_TRUE(LinesReach(3)) << ReadFile(err());
    ::kill(watch->pid(), SIGTERM);
    EXPECT_EQ(Describe(watch->WaitForEnd(kRunLimit)), RizconfigEndAfterSigterm());
    EXPECT_EQ(ReadFile(err()), "");
    const std::vector<std::string> lines = Lines(ReadFile(out()));
    ASSERT_EQ(lines.size(), 3u) << ReadFile(out());
    for (int i = 0; i < 3; ++i) {
        const char* states[] = {"\"cycle_state\":2,", "\"cycle_state\":4,", "\"cycle_state\":3,"};
        EXPECT_NE(lines[i].find(states[i]), std::string::npos) << lines[i];
    }
    for (const auto& frame : device.frames())
        EXPECT_NE(frame.kind, rizsim::FrameKind::Rejected) << frame.bytes;
}

}  // namespace
}  // namespace cli_test
