// The built program as a scheduler runs it: the heartbeat start ends within its 2 seconds
// whatever the device does; a second copy never opens the port the first one holds; a port
// the user may not open is passed over like one that does not open.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "startup.h"
#include "tests/fault_fixture.h"
#include "tests/support/as_nobody.h"
#include "tests/support/child_program.h"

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
    EXPECT_EQ(status, portThere ? kExitDone : kExitNoDevice);
    const bool heartbeatTaken = GetParam().trouble != Trouble::HoldWrites && portThere;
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

    // A second program's heartbeat goes to COM3, and with COM3 gone to no port at all.
    EXPECT_EQ(HeartbeatStart(dir), kExitDone);
    EXPECT_TRUE(lower.waitForFrames(1, 5s));
    lower.unplug();
    EXPECT_EQ(HeartbeatStart(dir), kExitBusy);

    EXPECT_FALSE(sim.received("$WD"));
    EXPECT_FALSE(first.Ended());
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
