// The built program as a scheduler runs it: the heartbeat start ends within its 2 seconds
// whatever the device does; a second copy never opens the port the first one holds; a port
// the user may not open is passed over like one that does not open.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "startup.h"
#include "tests/fault_fixture.h"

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

int HeartbeatStart(const std::string& portsDir) {
    ChildProgram program({RIZCONFIG_PATH, "/ALIVE", "--ports", portsDir}, kNoDisplay);
    return program.WaitForExit(kHeartbeatDeadline);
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
    EXPECT_EQ(status, portThere ? kExitDone : kExitNoDevice);
    const bool heartbeatTaken = GetParam().trouble != Trouble::HoldWrites && portThere;
    if (heartbeatTaken) {
        EXPECT_TRUE(WaitFor([&] { return Received(sim, "$WD"); }));
    } else {
        EXPECT_FALSE(Received(sim, "$WD"));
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

const ScanAttempt* AttemptOn(int number) {
    for (const auto& attempt : LastScanAttempts()) {
        if (attempt.number == number) return &attempt;
    }
    return nullptr;
}

TEST(TwoCopies, TheSecondNeverOpensThePortTheFirstHolds) {
    SimPort sim;  // COM5
    rizsim::SimDevice lower;
    ASSERT_TRUE(lower.plug(sim.ports().path(), 3));
    const std::string dir = sim.ports().path();

    // The first copy: a window on COM5 that has read the device.
    ChildProgram first({RIZCONFIG_PATH, "--ports", dir}, {"DISPLAY", "WAYLAND_DISPLAY"},
                       {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] { return Received(sim, kConfigQuery); }));

    // A second one in this process passes COM5 over as busy and takes COM3.
    PortNumber = kScanStartNumber;
    OpenFirstComPort(PortNumber);
    ASSERT_TRUE(PortOpen);
    EXPECT_EQ(PortNumber, 3);
    ASSERT_NE(AttemptOn(5), nullptr);
    EXPECT_EQ(AttemptOn(5)->result.outcome, OpenOutcome::Busy);
    ReleasePort();

    // A second program's heartbeat goes to COM3, and with COM3 gone to no port at all.
    EXPECT_EQ(HeartbeatStart(dir), kExitDone);
    EXPECT_TRUE(lower.waitForFrames(1, 5s));
    lower.unplug();
    EXPECT_EQ(HeartbeatStart(dir), kExitBusy);

    EXPECT_FALSE(Received(sim, "$WD"));
    EXPECT_TRUE(first.Running());
}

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
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        PortNumber = kScanStartNumber;
        OpenFirstComPort(PortNumber);
        const ScanAttempt* attempt = AttemptOn(7);
        Result found{PortOpen, PortNumber,
                     attempt ? attempt->result.outcome : OpenOutcome::OtherError};
        [[maybe_unused]] ssize_t n = ::write(channel[1], &found, sizeof found);
        ::_exit(0);
    }
    ::close(channel[1]);
    const ssize_t got = ::read(channel[0], &result, sizeof result);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
    EXPECT_TRUE(result.open);
    EXPECT_EQ(result.number, 5);
    EXPECT_EQ(result.refusedOutcome, OpenOutcome::PermissionDenied);
}

}  // namespace
}  // namespace fault
