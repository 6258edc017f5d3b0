// A rizconfig holds the port, and the scheduler's heartbeat start still feeds the device: the
// built rizconfig runs "/ALIVE" as a scheduler does (no display), finds COM5 held, and the
// holder writes the heartbeat between its exchanges. The holder is the real window, in this
// process on the offscreen platform, or the built program's `watch`; the device is simulated,
// and a second device lower in the scan must get nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exit_statuses.h"
#include "link/link.h"
#include "operations/replies.h"
#include "sim/sim_device.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/poll_until.h"
#include "tests/support/probe.h"
#include "tests/support/sim_port.h"
#include "window/config_window.h"

#ifndef RIZCONFIG_PATH
#error "RIZCONFIG_PATH names the built rizconfig"
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only bounds a failing test.
constexpr auto kLimit = 20s;

// The device as a user leaves it under an open window: waiting time 8 s, started.
rizsim::Settings Started() {
    rizsim::Settings settings;
    settings.waiting = 8;
    return settings;
}

class WindowHolder : public ::testing::Test {
protected:
    WindowHolder() {
        sim.device().setCycleState(rizsim::kWaitingForAlive);
        lower.plug(sim.ports().path(), 3);
    }
    ~WindowHolder() override { lower.unplug(); }

    void SetUp() override {
        ASSERT_TRUE(PortOpen);
        ASSERT_EQ(PortNumber, 5);
        ASSERT_TRUE(lower.plugged());
        // Only what each test runs goes over the line.
        window.Timer1().stop();
        window.Timer2().stop();
        sim.device().clearLog();
    }

    // The scheduler's run: no display, no input, its lines kept.
    std::unique_ptr<ChildProgram> StartHeartbeat(bool asNobody = false) {
        ++runs_;
        return std::make_unique<ChildProgram>(
            std::vector<std::string>{RIZCONFIG_PATH, "--ports", sim.ports().path(), "/ALIVE"},
            EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}), ErrPath(),
            ErrPath(), asNobody);
    }
    std::string ErrPath() const { return sim.ports().path() + ".run" + std::to_string(runs_); }
    // Its status once this window's events have let it end.
    int WaitForStatus(ChildProgram& run) {
        WaitFor([&] { return run.Ended(); }, kLimit);
        return ExitCode(run.WaitForEnd(0ms));
    }

    std::vector<rizsim::ReceivedFrame> Heartbeats() {
        std::vector<rizsim::ReceivedFrame> found;
        for (const auto& frame : sim.device().frames())
            if (frame.bytes == "$WD") found.push_back(frame);
        return found;
    }
    // Every frame the device received was one it knows: no write cut into another.
    void ExpectEveryFrameWhole() {
        for (const auto& frame : sim.device().frames())
            EXPECT_NE(frame.kind, rizsim::FrameKind::Rejected) << "cut or garbage: " << frame.bytes;
    }

    SimPort sim{5, Started()};
    rizsim::SimDevice lower;  // COM3: a serial device the scan would reach below the watchdog
    TForm5 window;            // made after both are plugged in: its creation opens COM5
    int runs_ = 0;
};

// The request lands in a configuration wait (a device that does not answer "C?" keeps the
// query waiting for a second): the heartbeat goes out after that exchange, not inside it. A run
// slow to start lands in a later query's wait.
TEST_F(WindowHolder, HeartbeatStartIsWrittenByTheWindowAfterTheRunningExchange) {
    sim.device().setConfigReply("");
    const auto run = StartHeartbeat();
    bool taken = false;
    Probe seeTaken([&] {
        taken = window.Gate().Busy() && window.Gate().Waiting();
        return taken;
    });
    std::vector<std::string> expected;
    Clock::time_point exchangeEnded;
    const Clock::time_point until = Clock::now() + kLimit;
    while (!taken && Clock::now() < until) {
        try {
            window.ReadConfig();
        } catch (const ConversionError&) {
            // An empty reply fails at its first field, as it should.
        }
        exchangeEnded = Clock::now();
        expected.push_back(kConfigQuery);
    }
    ASSERT_TRUE(taken) << "the request never came";
    EXPECT_TRUE(Heartbeats().empty()) << "written inside the configuration query";
    EXPECT_FALSE(run->Ended()) << "answered before the heartbeat went out";

    EXPECT_EQ(WaitForStatus(*run), kExitDone) << ReadFile(ErrPath());
    EXPECT_EQ(ReadFile(ErrPath()), "");
    const auto heartbeats = Heartbeats();
    ASSERT_EQ(heartbeats.size(), 1u);
    EXPECT_GE(heartbeats.front().at, exchangeEnded);
    expected.push_back("$WD");
    EXPECT_EQ(sim.frameTexts(), expected);
    ExpectEveryFrameWhole();
    EXPECT_TRUE(lower.frames().empty());
    EXPECT_TRUE(PortOpen) << "the window keeps the port";
    EXPECT_EQ(sim.device().cycleState(), rizsim::kWaitingForAlive);
}

// A request that waits at the relay, not yet taken, goes before the window's own tick that
// comes due meanwhile: the tick is skipped, and the heartbeat is the next thing written.
TEST_F(WindowHolder, ARequestWaitingAtTheRelayGoesBeforeTheWindowsTick) {
    window.ReadConfig();
    ASSERT_TRUE(ConfigRead);
    sim.device().clearLog();
    const auto run = StartHeartbeat();
    // No event is turned meanwhile: the request waits at the relay's channel.
    ASSERT_TRUE(PollUntil([&] { return !window.Gate().TimerWorkMayRun(); }, kLimit));
    window.Timer2Timer();
    EXPECT_EQ(WaitForStatus(*run), kExitDone) << ReadFile(ErrPath());
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"$WD"}));
    ExpectEveryFrameWhole();
}

// The window as a user leaves it: reading the cycle state every 100 ms. Every run's heartbeat
// goes out once, whole, between the queries.
TEST_F(WindowHolder, EveryHeartbeatStartIsOneHeartbeatBetweenTheWindowsQueries) {
    window.Timer1().setInterval(50);
    window.Timer1().start();
    window.Timer2().start();
    ASSERT_TRUE(WaitFor([] { return ConfigRead; }));
    constexpr int kRuns = 4;
    for (int i = 0; i < kRuns; ++i) {
        const auto run = StartHeartbeat();
        EXPECT_EQ(WaitForStatus(*run), kExitDone) << ReadFile(ErrPath());
    }
    // Written before each run was answered; the device's own thread may take a moment to log it.
    EXPECT_TRUE(WaitFor([&] { return Heartbeats().size() == static_cast<std::size_t>(kRuns); }))
        << Heartbeats().size();
    EXPECT_TRUE(sim.received(kCycleQuery));
    ExpectEveryFrameWhole();
    EXPECT_TRUE(lower.frames().empty());
}

// A user who could not open the device gets no heartbeat through the window either.
TEST_F(WindowHolder, ARequesterWhoMayNotUseTheDeviceIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the heartbeat start as nobody";
    ASSERT_EQ(::chown(sim.device().slavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(sim.device().slavePath().c_str(), 0660), 0);
    const auto run = StartHeartbeat(true);
    const int status = WaitForStatus(*run);
    ASSERT_NE(status, 127) << "nobody may not run " << RIZCONFIG_PATH;
    EXPECT_EQ(status, kExitPermissionDenied) << ReadFile(ErrPath());
    const std::string err = ReadFile(ErrPath());
    EXPECT_EQ(err.rfind("rizconfig: no heartbeat sent: COM5 (", 0), 0u) << err;
    EXPECT_NE(err.find("held by " + std::to_string(::getpid()) + " "), std::string::npos) << err;
    EXPECT_NE(err.find("which refused the request: this user may not use the device\n"),
              std::string::npos)
        << err;
    QCoreApplication::processEvents();
    EXPECT_TRUE(Heartbeats().empty());
    EXPECT_TRUE(lower.frames().empty());
}

// `rizconfig watch` holds the port for as long as it runs, and feeds the heartbeat start and
// `rizconfig alive` the same way.
TEST(WatchHolder, WritesTheHeartbeatsOfTheHeartbeatStartAndOfAlive) {
    SimPort sim{5, Started()};
    rizsim::SimDevice lower;
    ASSERT_TRUE(lower.plug(sim.ports().path(), 3));
    const auto noDisplay = EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    const std::string dir = sim.ports().path();
    ChildProgram watch({RIZCONFIG_PATH, "--ports", dir, "watch"}, noDisplay, dir + ".watch",
                       dir + ".watch");
    ASSERT_TRUE(WaitFor([&] { return sim.received(kCycleQuery); }, kLimit))
        << ReadFile(dir + ".watch");

    const ProgramRun start =
        RunProgram({RIZCONFIG_PATH, "--ports", dir, "/ALIVE"}, noDisplay, kLimit);
    EXPECT_EQ(start.exitCode(), kExitDone) << start.err;
    EXPECT_EQ(start.err, "");
    const ProgramRun alive =
        RunProgram({RIZCONFIG_PATH, "--ports", dir, "alive"}, noDisplay, kLimit);
    EXPECT_EQ(alive.exitCode(), kExitDone) << alive.err;
    // Through the holder, as alone: the heartbeat button's exchange, then the cycle state.
    EXPECT_NE(alive.out.find("\nCycle state:   3, Waiting for \"aLive\"\n"), std::string::npos)
        << alive.out;

    const auto heartbeats = [&] {
        const auto texts = sim.frameTexts();
        return std::count(texts.begin(), texts.end(), "$WD");
    };
    EXPECT_TRUE(WaitFor([&] { return heartbeats() == 2; }, kLimit));
    for (const auto& frame : sim.device().frames())
        EXPECT_NE(frame.kind, rizsim::FrameKind::Rejected) << "cut or garbage: " << frame.bytes;
    EXPECT_TRUE(lower.frames().empty());
    EXPECT_FALSE(watch.Ended());
    // It ends as asked: a sanitizer's report at its shutdown fails the test.
    EXPECT_EQ(Describe(watch.Terminate(kLimit)), Exited(kExitDone)) << ReadFile(dir + ".watch");
    lower.unplug();
}

}  // namespace
