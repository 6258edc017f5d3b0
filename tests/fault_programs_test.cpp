// The built program as a scheduler runs it: the heartbeat start ends within its 2 seconds
// whatever the device does, and a heartbeat the line did not take is no success; a second copy
// never opens the port the first one holds, but has it write the heartbeat; a holder that does
// not answer, and a port another program holds, end with "busy"; a port the user may not open
// is passed over like one that does not open.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "link/relay_channel.h"
#include "startup.h"
#include "tests/fault_fixture.h"
#include "tests/support/as_nobody.h"
#include "tests/support/child_program.h"
#include "tests/support/uucp_lock_file.h"

#ifndef RIZCONFIG_PATH
#error "RIZCONFIG_PATH names the built program"
#endif

namespace fault {
namespace {

// The heartbeat start's own deadline: a scheduler that feeds the watchdog must never find it
// still running.
constexpr auto kHeartbeatDeadline = 2s;

// No display of any kind: the heartbeat start must not need one.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The exit status, or -1 when it was still running at the deadline (and was killed then).
int HeartbeatStart(const std::string& portsDir) {
    return RunProgram({RIZCONFIG_PATH, "/ALIVE", "--ports", portsDir},
                      EnvironmentWithout(kNoDisplay), kHeartbeatDeadline)
        .exitCode();
}

enum class Trouble { Silent, NoDigits, ShortReply, Flood, Slow, HoldWrites, Gone, GoneMidway };

struct HeartbeatCase {
    const char* name;
    Trouble trouble;
};

class HeartbeatStartUnder : public ::testing::TestWithParam<HeartbeatCase> {};

TEST_P(HeartbeatStartUnder, EndsWithinItsDeadline) {
    SimPort sim;
    rizsim::SimDevice& device = sim.device();
    bool portThere = true;
    switch (GetParam().trouble) {
        case Trouble::Silent:
            device.setFault(rizsim::Fault::Silent);
            break;
        case Trouble::NoDigits:
            device.setFault(rizsim::Fault::NoDigits);
            break;
        case Trouble::ShortReply:
            device.setFault(rizsim::Fault::ShortReply);
            break;
        case Trouble::Flood:
            device.setFault(rizsim::Fault::Flood);
            break;
        case Trouble::Slow:
            device.setFault(rizsim::Fault::Slow);
            break;
        case Trouble::HoldWrites:
            device.setFault(rizsim::Fault::HoldWrites);
            break;
        case Trouble::Gone:
            device.unplug();
            portThere = false;
            break;
        case Trouble::GoneMidway:
            // Pulled as the heartbeat arrives, while the program gives the device its time and
            // then lets go of the port.
            UnplugOnFrame(device, [](const std::string& f) { return f == "$WD"; });
            break;
    }

    const int status = HeartbeatStart(sim.ports().path());
    ASSERT_NE(status, -1) << "still running after " << kHeartbeatDeadline.count() << " s";
    // With no port and no display the window cannot come up: the program says why and ends.
    // A line that does not take the heartbeat is a status of its own.
    const bool heartbeatTaken = GetParam().trouble != Trouble::HoldWrites && portThere;
    EXPECT_EQ(status, !portThere ? kExitNoDevice : heartbeatTaken ? kExitDone : kExitNotWritten);
    if (heartbeatTaken) {
        EXPECT_TRUE(WaitFor([&] { return sim.received("$WD"); }));
    } else {
        EXPECT_FALSE(sim.received("$WD"));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HeartbeatStartUnder,
                         ::testing::Values(HeartbeatCase{"Silent", Trouble::Silent},
                                           HeartbeatCase{"NoDigits", Trouble::NoDigits},
                                           HeartbeatCase{"ShortReply", Trouble::ShortReply},
                                           HeartbeatCase{"Flood", Trouble::Flood},
                                           HeartbeatCase{"OneByteEvery10ms", Trouble::Slow},
                                           HeartbeatCase{"HeldWrites", Trouble::HoldWrites},
                                           HeartbeatCase{"Unplugged", Trouble::Gone},
                                           HeartbeatCase{"UnpluggedMidway", Trouble::GoneMidway}),
                         [](const auto& info) { return info.param.name; });

TEST(TwoCopies, TheSecondNeverOpensThePortTheFirstHolds) {
    SimPort sim;  // COM5
    rizsim::SimDevice lower;
    ASSERT_TRUE(lower.plug(sim.ports().path(), 3));
    const std::string dir = sim.ports().path();

    // The first copy: a window on COM5 that has read the device.
    ChildProgram first({RIZCONFIG_PATH, "--ports", dir},
                       EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                          {"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_TRUE(WaitFor([&] { return sim.received(kConfigQuery); }));

    // A second one in this process passes COM5 over as busy and takes COM3.
    Scan(kScanStartNumber);
    ASSERT_TRUE(PortOpen);
    EXPECT_EQ(PortNumber, 3);
    ASSERT_NE(AttemptOn(5), nullptr);
    EXPECT_EQ(AttemptOn(5)->result.outcome, OpenOutcome::Busy);
    ReleasePort();

    // A second program's heartbeat start counts COM5 as its port: the first copy writes the
    // heartbeat there. COM3 gets nothing, and is not missed when it goes.
    EXPECT_EQ(HeartbeatStart(dir), kExitDone);
    EXPECT_TRUE(WaitFor([&] { return sim.received("$WD"); }));
    lower.unplug();
    EXPECT_EQ(HeartbeatStart(dir), kExitDone);
    EXPECT_TRUE(WaitFor([&] {
        const auto texts = sim.frameTexts();
        return std::count(texts.begin(), texts.end(), "$WD") == 2;
    }));

    EXPECT_TRUE(lower.frames().empty());
    EXPECT_FALSE(first.Ended());
    // It ends as asked: a sanitizer's report at its shutdown fails the test.
    EXPECT_EQ(Describe(first.Terminate(10s)), Exited(kExitDone));
}

// The full heartbeat start: its status and its lines.
ProgramRun HeartbeatRun(const std::string& portsDir, std::chrono::milliseconds limit) {
    return RunProgram({RIZCONFIG_PATH, "/ALIVE", "--ports", portsDir},
                      EnvironmentWithout(kNoDisplay), limit);
}

TEST(HeartbeatNotWritten, SaysSoOnOneLineWithAStatusOfItsOwn) {
    SimPort sim;
    sim.device().setFault(rizsim::Fault::HoldWrites);
    const ProgramRun run = HeartbeatRun(sim.ports().path(), kHeartbeatDeadline);
    EXPECT_EQ(run.exitCode(), kExitNotWritten);
    EXPECT_EQ(run.err, "rizconfig: heartbeat not written: the line did not take it (COM5 (" +
                           sim.ports().comPath(5) + " -> " + sim.device().slavePath() + "))\n");
}

// A rizconfig that holds the port but does not serve its relay: the heartbeat start gives up
// after the 2 s it allows the holder, and says so.
TEST(HeldByRizconfig, AHolderThatDoesNotAnswerIsBusyAndNamed) {
    SimPort sim;
    Scan(kScanStartNumber);
    ASSERT_TRUE(PortOpen);
    const auto neverServed = RelayListener::Listen(sim.ports().comPath(5));
    ASSERT_NE(neverServed, nullptr);

    const ProgramRun run = HeartbeatRun(sim.ports().path(), 4 * kHeartbeatDeadline);
    EXPECT_EQ(run.exitCode(), kExitBusy);
    const std::string head = "rizconfig: no heartbeat sent: COM5 (" + sim.ports().comPath(5) +
                             " -> " + sim.device().slavePath() + "): held by " +
                             std::to_string(::getpid()) + " ";
    EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(", which did not answer within 2 s\n"), std::string::npos) << run.err;
    EXPECT_FALSE(sim.received("$WD"));
}

// Another program that holds the port without flock: by the exclusive flag only (which root's
// open passes through), or by a UUCP lock file. Root's heartbeat start passes it over as busy,
// names it, and leaves its line alone.
struct OtherProgramCase {
    const char* name;
    bool exclusiveFlag;
    bool uucpLock;
};

class HeldByAnotherProgram : public ::testing::TestWithParam<OtherProgramCase> {};

TEST_P(HeldByAnotherProgram, IsPassedOverByRootAsBusyAndNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "root's open is the one that passes the exclusive flag";
    const OtherProgramCase& c = GetParam();
    SimPort sim;
    const std::string port = sim.ports().comPath(5);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The other program: its session at 19200 baud.
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
        termios session{};
        ::tcgetattr(fd, &session);
        ::cfsetospeed(&session, B19200);
        ::tcsetattr(fd, TCSANOW, &session);
        if (c.exclusiveFlag) ::ioctl(fd, TIOCEXCL);
        [[maybe_unused]] const ssize_t put = ::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::optional<UucpLockFile> lock;
    if (c.uucpLock) {
        lock.emplace(port, holder);
        if (!lock->Written()) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            GTEST_SKIP() << "cannot write lock files in /var/lock";
        }
    }

    const ProgramRun run = HeartbeatRun(sim.ports().path(), 2 * kHeartbeatDeadline);
    termios after{};
    const int look = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::tcgetattr(look, &after);
    ::close(look);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_EQ(run.exitCode(), kExitBusy) << run.err;
    EXPECT_EQ(run.err.rfind("rizconfig: no heartbeat sent: COM5 (" + port + " -> " +
                                sim.device().slavePath() + "): busy (held by ",
                            0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(std::to_string(holder) + " "), std::string::npos) << run.err;
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B19200));
    EXPECT_TRUE(sim.frameTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Root, HeldByAnotherProgram,
                         ::testing::Values(OtherProgramCase{"ExclusiveFlag", true, false},
                                           OtherProgramCase{"UucpLockFile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortNotReadable, IsPassedOverLikeOneThatDoesNotOpen) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to try the port as another user";
    SimPort sim;  // COM5, open to all
    rizsim::SimDevice refused;
    ASSERT_TRUE(refused.plug(sim.ports().path(), 7));
    ASSERT_EQ(::chmod(sim.ports().path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sim.device().slavePath().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(refused.slavePath().c_str(), 0), 0);

    struct Result {
        bool open;
        int number;
        OpenOutcome refusedOutcome;
    } result{};
    const NobodyRun run = RunAsNobody({}, [] {
        Scan(kScanStartNumber);
        const ScanAttempt* attempt = AttemptOn(7);
        const Result found{PortOpen, PortNumber,
                           attempt ? attempt->result.outcome : OpenOutcome::OtherError};
        return std::string(reinterpret_cast<const char*>(&found), sizeof found);
    });
    ASSERT_TRUE(run.succeeded()) << "status " << run.status;
    ASSERT_EQ(run.output.size(), sizeof result);
    std::memcpy(&result, run.output.data(), sizeof result);
    EXPECT_TRUE(result.open);
    EXPECT_EQ(result.number, 5);
    EXPECT_EQ(result.refusedOutcome, OpenOutcome::PermissionDenied);
}

}  // namespace
}  // namespace fault
