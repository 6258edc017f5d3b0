// Every operation through the rizconfig that holds the port: the built rizconfig runs each
// subcommand as a user would (no display) while the real window (in this process, offscreen) or
// the built program's `watch` holds COM5, and gets what it gets without a holder, to the byte;
// the device sees every frame whole, and a second device lower in the scan gets nothing.
// Also: a holder that freezes, a heartbeat start that holds the port for its 0.1 s, a holder
// that serves between its own exchanges, and a device slow to take what was written.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exit_statuses.h"
#include "link/frames.h"
#include "link/link.h"
#include "operations/device_session.h"
#include "operations/port_choice.h"
#include "operations/replies.h"
#include "sim/sim_device.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/probe.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"
#include "ui_config_window.h"
#include "window/config_window.h"

#ifndef RIZCONFIG_PATH
#error "RIZCONFIG_PATH names the built rizconfig"
#endif

namespace {

using namespace std::chrono_literals;

// Only bounds a failing run.
constexpr auto kLimit = 30s;

std::vector<std::string> NoDisplay() {
    return EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
}

// One run of the built rizconfig to its end, while this process's events (the window's) go on.
struct RunResult {
    int status = -1;
    std::string out, err;
    bool operator==(const RunResult&) const = default;
};

void PrintTo(const RunResult& run, std::ostream* out) {
    *out << "status " << run.status << ", out \"" << run.out << "\", err \"" << run.err << "\"";
}

RunResult RunRizconfig(const std::string& ports, const std::vector<std::string>& arguments,
                       const std::string& scratch) {
    std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports", ports};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProgram child(argv, NoDisplay(), scratch + ".out", scratch + ".err");
    WaitFor([&] { return child.Ended(); }, kLimit);
    // Each device has a ports directory of its own: its name is the only difference allowed.
    const auto inDir = [&ports](std::string text) {
        for (std::size_t at = text.find(ports); at != std::string::npos; at = text.find(ports))
            text.replace(at, ports.size(), "DIR");
        return text;
    };
    return {ExitCode(child.WaitForEnd(0ms)), inDir(ReadFile(scratch + ".out")),
            inDir(ReadFile(scratch + ".err"))};
}

// What a user runs in turn: every subcommand, set among them, and the device's state changed
// by them (the waiting time is long, so the device's own clock changes nothing meanwhile).
const std::vector<std::vector<std::string>> kSequence = {
    {"show"},
    {"set", "--waiting", "90", "--reset", "7", "--json"},
    {"stop"},
    {"start"},
    {"alive"},
    {"show", "--json"},
    {"show", "--prometheus"},
};

// The frames that change the device, in the order it got them: queries are left out, since a
// holder asks its own besides.
std::vector<std::string> Commands(const rizsim::SimDevice& device) {
    std::vector<std::string> commands;
    for (const auto& frame : device.frames())
        if (frame.bytes != "C?\n\r" && frame.bytes != "M?\n\r") commands.push_back(frame.bytes);
    return commands;
}

void ExpectEveryFrameWhole(const rizsim::SimDevice& device) {
    for (const auto& frame : device.frames())
        EXPECT_NE(frame.kind, rizsim::FrameKind::Rejected) << "cut or garbage: " << frame.bytes;
}

// The four setting frames came one after the other, nothing between them.
void ExpectSettingsTogether(const rizsim::SimDevice& device) {
    std::vector<std::string> texts;
    for (const auto& frame : device.frames())
        texts.push_back(frame.bytes);
    const auto m = std::find(texts.begin(), texts.end(), "M1\n\r");
    ASSERT_NE(m, texts.end());
    ASSERT_GE(std::distance(m, texts.end()), 4);
    EXPECT_EQ(std::vector<std::string>(m, m + 4),
              (std::vector<std::string>{"M1\n\r", "D10\n\r", "W90\n\r", "R7\n\r"}));
}

class Baseline {
public:
    // The sequence on a device of its own with no holder: what every run gives by itself.
    static const Baseline& Get() {
        static const Baseline baseline;
        return baseline;
    }
    std::vector<RunResult> runs;
    std::vector<std::string> commands;

private:
    Baseline() {
        TempDir scratch;
        rizsim::SimDevice device;
        device.plug(scratch.path(), 5);
        int n = 0;
        for (const auto& arguments : kSequence)
            runs.push_back(RunRizconfig(scratch.path(), arguments,
                                        scratch.path() + "/run" + std::to_string(n++)));
        commands = Commands(device);
        device.unplug();
    }
};

class ThroughAHolder : public ::testing::Test {
protected:
    ThroughAHolder() { lower.plug(sim.ports().path(), 3); }
    ~ThroughAHolder() override { lower.unplug(); }

    void RunTheSequenceAndCompare() {
        const Baseline& alone = Baseline::Get();
        ASSERT_EQ(alone.runs.size(), kSequence.size());
        ASSERT_EQ(alone.runs.front().status, kExitDone) << alone.runs.front().err;
        int n = 0;
        for (const auto& arguments : kSequence) {
            const RunResult run = RunRizconfig(sim.ports().path(), arguments,
                                               scratch.path() + "/run" + std::to_string(n));
            EXPECT_EQ(run, alone.runs[n]) << arguments.front();
            ++n;
        }
        EXPECT_EQ(Commands(sim.device()), alone.commands);
        ExpectEveryFrameWhole(sim.device());
        ExpectSettingsTogether(sim.device());
        EXPECT_TRUE(lower.frames().empty()) << "a subcommand went past the held port";
    }

    TempDir scratch;
    SimPort sim{5};
    rizsim::SimDevice lower;  // COM3: a modem or a GPS the scan would reach below the watchdog
};

TEST_F(ThroughAHolder, TheWindowRunsEverySubcommandAsItWouldRunAlone) {
    TForm5 window;
    ASSERT_TRUE(PortOpen);
    ASSERT_TRUE(WaitFor([] { return ConfigRead; }, kLimit));
    ASSERT_EQ(window.ui().SpinEdit2->Value(), 60);
    RunTheSequenceAndCompare();
    // The set went through the window, which shows the device's new values; nothing else moved.
    EXPECT_TRUE(WaitFor(
        [&] { return window.ui().SpinEdit2->Value() == 90 && window.ui().SpinEdit3->Value() == 7; },
        kLimit));
    EXPECT_TRUE(PortOpen) << "the window keeps the port";
    EXPECT_EQ(window.ui().Label2->text(), "");
}

TEST_F(ThroughAHolder, WatchRunsEverySubcommandAsItWouldRunAlone) {
    const std::string dir = sim.ports().path();
    ChildProgram watch({RIZCONFIG_PATH, "--ports", dir, "watch"}, NoDisplay(), dir + ".watch",
                       dir + ".watch");
    ASSERT_TRUE(WaitFor([&] { return sim.received("M?\n\r"); }, kLimit))
        << ReadFile(dir + ".watch");
    RunTheSequenceAndCompare();
    EXPECT_FALSE(watch.Ended()) << ReadFile(dir + ".watch");
    EXPECT_EQ(Describe(watch.Terminate(kLimit)), Exited(kExitDone));
}

// "Close port" while a run's request waits behind the window's running exchange: the window lets
// go, and the run opens the port itself and gets what it would have got through the window. The
// port is closed once the window has taken the request, whenever that is.
struct ClosedCase {
    const char* name;
    friend void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }
    std::vector<std::string> arguments;
    const char* out;  // DIR: the ports directory
    long heartbeats;
};

class PortClosedWhileARequestWaits : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(PortClosedWhileARequestWaits, LeavesItToTheRunThatAsked) {
    const ClosedCase& c = GetParam();
    SimPort sim{5};
    sim.device().setFault(rizsim::Fault::ShortReply);  // each configuration wait runs its second
    TForm5 window;
    ASSERT_TRUE(PortOpen);
    window.Timer1().stop();
    window.Timer2().stop();
    const std::string dir = sim.ports().path();
    std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports", dir};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProgram run(argv, NoDisplay(), dir + ".out", dir + ".err");
    bool closedWithARequestWaiting = false;
    Probe closeOnceTaken([&] {
        if (!window.Gate().Waiting()) return false;
        closedWithARequestWaiting = true;
        window.ClosePort();
        return true;
    });
    // Until the run's request has come in: a run slow to start finds the next one.
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (PortOpen && std::chrono::steady_clock::now() < until) {
        try {
            window.ReadConfig();  // cut by the close: nothing parsed
        } catch (const ConversionError&) {
            // The short reply, read whole before the request came.
        }
    }
    EXPECT_TRUE(closedWithARequestWaiting);
    EXPECT_FALSE(PortOpen);
    ASSERT_TRUE(WaitFor([&] { return run.Ended(); }, kLimit));
    EXPECT_EQ(Describe(run.WaitForEnd(0ms)), Exited(kExitDone)) << ReadFile(dir + ".err");
    std::string out = ReadFile(dir + ".out");
    for (auto at = out.find(dir); at != std::string::npos; at = out.find(dir))
        out.replace(at, dir.size(), "DIR");
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(ReadFile(dir + ".err"), "");
    const auto texts = sim.frameTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "$WD"), c.heartbeats);
    ExpectEveryFrameWhole(sim.device());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PortClosedWhileARequestWaits,
    ::testing::Values(ClosedCase{"HeartbeatStart", {"/ALIVE"}, "", 1},
                      ClosedCase{"Show",
                                 {"show"},
                                 "Port:          COM5\n"
                                 "Device:        DIR/COM5\n"
                                 "Waiting time:  60 s\n"
                                 "Reset time:    5 s\n"
                                 "Start mode:    1, Start after first \"aLive\" (autostart)\n"
                                 "Delayed start: 10 s\n"
                                 "Cycle state:   2, Waiting for start\n"
                                 "Feeder:        none\n"
                                 "Last boot:     no record of an earlier boot\n",
                                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A holder that no longer turns its loop (stopped, hung) is busy, not waited for forever.
TEST(FrozenHolder, AnyRunEndsWithFiveAndSaysWhoDidNotAnswer) {
    SimPort sim{5};
    const std::string dir = sim.ports().path();
    ChildProgram watch({RIZCONFIG_PATH, "--ports", dir, "watch"}, NoDisplay(), dir + ".watch",
                       dir + ".watch");
    ASSERT_TRUE(WaitFor([&] { return sim.received("M?\n\r"); }, kLimit));
    ASSERT_EQ(::kill(watch.pid(), SIGSTOP), 0);
    const std::string heldBy = "COM5 (DIR/COM5 -> " + sim.device().slavePath() + "): held by " +
                               std::to_string(watch.pid()) +
                               " rizconfig, which did not answer within 2 s\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show"}, {"set", "--reset", "9"}, {"/ALIVE"}}) {
        const RunResult run = RunRizconfig(dir, arguments, dir + ".run");
        EXPECT_EQ(run.status, kExitBusy) << arguments.front() << ": " << run.err;
        const std::string prefix =
            arguments.front() == "/ALIVE" ? "rizconfig: no heartbeat sent: " : "rizconfig: ";
        EXPECT_EQ(run.err, prefix + heldBy) << arguments.front();
    }
    ::kill(watch.pid(), SIGCONT);
    EXPECT_EQ(Describe(watch.Terminate(kLimit)), Exited(kExitDone));
    EXPECT_EQ(sim.device().settings().reset, 5) << "nothing was set behind the frozen holder";
}

// A local user's process binds the relay's name before the holder, and floods the channel the
// holder takes instead with connections that never speak: alive and stop still go through the
// holder, whose device gets them.
TEST(SquattedRelay, AliveAndStopStillReachTheHolder) {
    SimPort sim{5};
    const std::string dir = sim.ports().path();
    ChildProgram squatter({RELAY_SQUATTER_PATH, sim.device().slavePath(), "100"}, NoDisplay(),
                          dir + ".squatter");
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(dir + ".squatter").starts_with("bound\n"); }, kLimit));
    ChildProgram watch({RIZCONFIG_PATH, "--ports", dir, "watch"}, NoDisplay(), dir + ".watch",
                       dir + ".watch");
    ASSERT_TRUE(WaitFor([&] { return sim.received("M?\n\r"); }, kLimit))
        << ReadFile(dir + ".watch");
    // The holder listens where the flood has found it.
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(dir + ".squatter").find("flooding ") != std::string::npos; }, kLimit))
        << ReadFile(dir + ".watch");
    for (const std::string verb : {"alive", "stop"}) {
        const RunResult run = RunRizconfig(dir, {verb}, dir + ".run");
        EXPECT_EQ(run.status, kExitDone) << verb << ": " << run.err;
    }
    EXPECT_TRUE(sim.received("$WD"));
    EXPECT_TRUE(sim.received("SP\n\r"));
    EXPECT_FALSE(watch.Ended()) << ReadFile(dir + ".watch");
    EXPECT_EQ(Describe(watch.Terminate(kLimit)), Exited(kExitDone));
}

// A heartbeat that waits at a holder that is stopping the device would run after the stop and
// arm the device again (in the autostart mode): the holder refuses it. The holder is this
// process's own session, stopping the device as `stop` does, with another run's /ALIVE waiting
// at its relay when the stop goes out.
TEST(StoppingHolder, RefusesAHeartbeatWaitingBehindItsStop) {
    SimPort sim{5};
    sim.device().setCycleState(rizsim::kWaitingForAlive);
    const std::string dir = sim.ports().path();
    DeviceSession session(std::nullopt);
    ASSERT_EQ(session.Open(), kExitDone);
    ChildProgram alive({RIZCONFIG_PATH, "--ports", dir, "/ALIVE"}, NoDisplay(), dir + ".alive",
                       dir + ".alive");
    ASSERT_TRUE(WaitFor([&] { return session.RequestWaiting(); }, kLimit));
    EXPECT_EQ(session.DrainThenSend(frames::kStop), FrameSent::Whole);
    // Served on after the stop, as the stop's run does while it reads the cycle state: a request
    // still on its way then (a slow start) is refused all the same.
    ASSERT_TRUE(WaitFor(
        [&] {
            session.loop().IdleFor(std::chrono::milliseconds(10));
            return alive.Ended();
        },
        kLimit));
    EXPECT_EQ(ExitCode(alive.WaitForEnd(kLimit)), kExitNotWritten) << ReadFile(dir + ".alive");
    EXPECT_THAT(ReadFile(dir + ".alive"),
                testing::HasSubstr(", which has just stopped the device (a start arms it again)"));
    const auto texts = sim.frameTexts();
    const auto stop = std::find(texts.begin(), texts.end(), "SP\n\r");
    ASSERT_NE(stop, texts.end());
    EXPECT_EQ(std::count(stop, texts.end(), "$WD"), 0);
    EXPECT_EQ(sim.device().cycleState(), rizsim::kWaitingForStart);
}

// A stop relayed to a holder busy with an exchange of its own (a window reading its
// configuration) waits in the holder's queue; a heartbeat queued behind it was asked for
// before the stop went out, and is refused rather than arm the device again after it.
TEST(StoppingHolder, RefusesAHeartbeatQueuedBehindARelayedStop) {
    SimPort sim{5};
    sim.device().setCycleState(rizsim::kWaitingForAlive);
    DeviceSession session(std::nullopt);
    ASSERT_EQ(session.Open(), kExitDone);
    // Another run's request, from a thread of this process: connected, then answered.
    struct Asked {
        std::atomic<bool> connected = false, answered = false;
        RelayResult result;
    };
    const auto ask = [&sim](RelayVerb verb, Asked& asked) {
        std::optional<RelayRequest> relay = ReachRelay(sim.device().slavePath());
        asked.connected = true;
        if (relay) asked.result = relay->Ask({verb, {}}, kLimit, kLimit);
        asked.answered = true;
    };
    const auto serveUntil = [&](const std::function<bool()>& done) {
        return WaitFor(
            [&] {
                session.loop().IdleFor(std::chrono::milliseconds(5));
                return done();
            },
            kLimit);
    };
    Asked stop, heartbeat;
    std::jthread stopper, feeder;
    {
        ExchangeGate::Exchange ownExchange(session.gate());
        stopper = std::jthread(ask, RelayVerb::SendStop, std::ref(stop));
        ASSERT_TRUE(serveUntil([&] { return session.gate().Waiting(); }));
        feeder = std::jthread(ask, RelayVerb::Heartbeat, std::ref(heartbeat));
        ASSERT_TRUE(serveUntil([&] { return heartbeat.connected && !session.RequestWaiting(); }));
    }
    ASSERT_TRUE(serveUntil([&] { return stop.answered && heartbeat.answered; }));
    EXPECT_EQ(stop.result.answer, RelayAnswer::Written);
    EXPECT_EQ(heartbeat.result.answer, RelayAnswer::NotWritten);
    EXPECT_EQ(heartbeat.result.payload, kNotWrittenAfterStop);
    const auto texts = sim.frameTexts();
    const auto stopFrame = std::find(texts.begin(), texts.end(), "SP\n\r");
    ASSERT_NE(stopFrame, texts.end());
    EXPECT_EQ(std::count(stopFrame, texts.end(), "$WD"), 0);
    EXPECT_EQ(sim.device().cycleState(), rizsim::kWaitingForStart);
}

// A holder that lets go of the port right after a run found it busy: the run meets the relay
// it leaves behind, whose process no longer has the device, and takes the port itself rather
// than report it busy.
TEST(ReleasingHolder, ARunThatMeetsItsRelayAfterTheReleaseOpensThePortItself) {
    const struct {
        std::vector<std::string> arguments;
        std::string frame;
    } rows[] = {{{"/ALIVE"}, "$WD"}, {{"show"}, "M?\n\r"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        SimPort sim{5};
        const std::string dir = sim.ports().path();
        ChildProgram holder({RELAY_RELEASING_HOLDER_PATH, sim.device().slavePath()}, NoDisplay(),
                            dir + ".holder");
        ASSERT_TRUE(WaitFor([&] { return ReadFile(dir + ".holder") == "holding\n"; }, kLimit));
        const RunResult run = RunRizconfig(dir, row.arguments, dir + ".run");
        EXPECT_EQ(run.status, kExitDone) << run.err;
        EXPECT_EQ(ReadFile(dir + ".holder"), "holding\nlet go\n");
        EXPECT_TRUE(sim.received(row.frame));
    }
}

// A holder that lets go of the port between the scan's open and its look at who holds it
// (here this process, which closes it then) leaves the scan to go on below the port: the run
// tries once more and takes the port rather than report it busy.
TEST(ReleasingHolder, APortLetGoBetweenTheOpenAndTheLookIsTakenAtTheNextTry) {
    SimPort sim{5};
    int held = ::open(sim.device().slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const PortAcquisition port = OpenOrFindHolder([&](const auto& stopAt) {
        return OpenChosenPort(std::nullopt, [&](const ScanAttempt& attempt) {
            const bool stop = stopAt(attempt);
            if (attempt.result.outcome == OpenOutcome::Busy && held >= 0)
                ::close(std::exchange(held, -1));
            return stop;
        });
    });
    EXPECT_TRUE(port.opened()) << port.line;
    EXPECT_EQ(port.port.number, 5);
    EXPECT_EQ(held, -1) << "the port was never found busy";
    ReleasePort();
}

// A scheduler feeding the device in a tight loop holds the port for 0.1 s each time: a cron
// job's show meets it again and again, and waits for it rather than failing.
TEST(ShortLivedHolder, ACronShowBesideAHeartbeatLoopNeverFindsThePortBusy) {
    SimPort sim{5};
    const std::string dir = sim.ports().path();
    constexpr int kHeartbeats = 500;
    const std::string failures = dir + ".failures";
    ChildProgram loop(
        {"/bin/sh", "-c",
         "i=0; while [ $i -lt " + std::to_string(kHeartbeats) + " ]; do '" +
             std::string(RIZCONFIG_PATH) + "' --ports '" + dir + "' /ALIVE 2>>'" + failures +
             "' || echo \"status $?\" >>'" + failures + "'; i=$((i+1)); done"},
        NoDisplay());
    // Every show started while the loop ran counts, the one that outlasted it too: the
    // heartbeats may all go through the first show's relay.
    int shows = 0;
    while (!loop.Ended()) {
        const RunResult show =
            RunRizconfig(dir, {"show", "--prometheus", "--output", dir + ".prom"}, dir + ".show");
        EXPECT_EQ(show.status, kExitDone) << show.err;
        ++shows;
    }
    EXPECT_EQ(ExitCode(loop.WaitForEnd(kLimit)), 0);
    EXPECT_GE(shows, 1);
    EXPECT_EQ(ReadFile(failures), "");
    const auto texts = sim.frameTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "$WD"), kHeartbeats);
    ExpectEveryFrameWhole(sim.device());
}

// A subcommand that holds the port serves other runs between its own exchanges, not only when
// it idles: a heartbeat asked for during set's first read goes out before the setting frames.
// The device's replies are short, so that each read waits its whole second.
TEST(SubcommandHolder, ServesARequestBetweenItsOwnExchanges) {
    SimPort sim{5};
    sim.device().setFault(rizsim::Fault::ShortReply);
    const std::string dir = sim.ports().path();
    ChildProgram set({RIZCONFIG_PATH, "--ports", dir, "set", "--waiting", "90"}, NoDisplay(),
                     dir + ".set", dir + ".set");
    ASSERT_TRUE(WaitFor([&] { return sim.received("C?\n\r"); }, kLimit));
    const RunResult alive = RunRizconfig(dir, {"/ALIVE"}, dir + ".alive");
    EXPECT_EQ(alive, (RunResult{kExitDone, "", ""}));
    EXPECT_EQ(ExitCode(set.WaitForEnd(kLimit)), kExitDone) << ReadFile(dir + ".set");
    const auto texts = sim.frameTexts();
    const auto heartbeat = std::find(texts.begin(), texts.end(), "$WD");
    const auto settings = std::find(texts.begin(), texts.end(), "M1\n\r");
    ASSERT_NE(heartbeat, texts.end());
    ASSERT_NE(settings, texts.end());
    EXPECT_LT(heartbeat, settings);
    ExpectEveryFrameWhole(sim.device());
}

// A device that takes the bytes off the line late still gets its heartbeat: letting go of the
// port does not throw away what it has not taken yet.
TEST(LazyDevice, GetsTheHeartbeatThatWasReportedWritten) {
    SimPort sim{5};
    sim.device().setFault(rizsim::Fault::Lazy);
    const std::string dir = sim.ports().path();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/ALIVE"}, {"alive"}}) {
        sim.device().clearLog();
        const RunResult run = RunRizconfig(dir, arguments, dir + ".run");
        EXPECT_EQ(run.status, kExitDone) << arguments.front() << ": " << run.err;
        EXPECT_TRUE(WaitFor([&] { return sim.received("$WD"); }, kLimit)) << arguments.front();
    }
}

}  // namespace
