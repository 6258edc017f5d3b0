// The device's cable pulled in the middle of an exchange: the tool must not crash, hang or
// spin on the hung-up line, its window must still close, and once the device is back the
// user's "Close port" then "Open port" must find it and read the configuration again.

#include "tests/fault_fixture.h"

namespace fault {
namespace {

// A hung-up line must not turn the polling into a spin: next to nothing of one core.
constexpr double kIdleCpuShare = 0.02;

bool IsSettingFrame(const std::string& frame) {
    return frame.size() > 1 && frame[1] >= '0' && frame[1] <= '9';
}

enum class Phase { ConfigWait, CyclePoll, WriteConfig };

class UnpluggedDuring : public ::testing::TestWithParam<Phase> {};

TEST_P(UnpluggedDuring, NoSpinTheWindowClosesAndTheDeviceIsFoundAgain) {
    Scene scene;
    rizsim::SimDevice& device = scene.device();
    const std::string firstSlave = device.slavePath();

    switch (GetParam()) {
        case Phase::ConfigWait:
            // Silent, so the tool is still waiting for the reply when the cable goes.
            device.setFault(rizsim::Fault::Silent);
            UnplugOnFrame(device, [](const std::string& f) { return f == kConfigQuery; });
            break;
        case Phase::CyclePoll:
            ASSERT_TRUE(WaitFor([&] { return scene.ConfigurationRead(); }));
            device.setFault(rizsim::Fault::Silent);
            UnplugOnFrame(device, [](const std::string& f) { return f == kCycleQuery; });
            break;
        case Phase::WriteConfig:
            ASSERT_TRUE(WaitFor([&] { return scene.ConfigurationRead(); }));
            UnplugOnFrame(device,
                          [](const std::string& f) { return f[0] == 'M' && IsSettingFrame(f); });
            scene.ui().Button5->click();
            // Gone after the first of the four frames: the other three met a hung-up line.
            EXPECT_FALSE(scene.sim.received("R5\n\r"));
            EXPECT_TRUE(scene.ui().Label2->text().isEmpty());
            break;
    }
    ASSERT_TRUE(WaitFor([&] { return !device.plugged(); }));

    // Five seconds of the window's ordinary life with the device gone: the hung-up line is
    // seen and let go, and nothing spins meanwhile.
    const auto cpuBefore = ProcessCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    PumpFor(5s);
    const auto cpu = ProcessCpuTime() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    EXPECT_LT(cpu.count(),
              kIdleCpuShare * std::chrono::duration_cast<std::chrono::microseconds>(wall).count())
        << "CPU time " << cpu.count() << " us while the device was gone";
    if (GetParam() == Phase::ConfigWait) {
        // The full wait ran out with nothing read: the empty reply's conversion failure.
        ASSERT_EQ(scene.errorBoxes.boxes().size(), 1u);
        EXPECT_EQ(scene.errorBoxes.boxes()[0].text, "'''' is not a valid integer value.");
    } else {
        EXPECT_TRUE(scene.errorBoxes.boxes().empty());
    }
    // The window does not claim a port that is gone: it is released as "Close port" would,
    // and "Open port" is there for when the device is back.
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(ConfigRead);
    EXPECT_EQ(DescriptorsOn(firstSlave), 0);
    EXPECT_EQ(scene.ui().Label1->text(), QStringLiteral("COM port not open"));
    EXPECT_TRUE(scene.ui().Button2->isEnabled());
    EXPECT_FALSE(scene.ui().Button5->isEnabled());

    // The device comes back (its new line may take the old one's name, now that it is let
    // go); "Open port" finds it and reads it again.
    device.setObserver({});
    device.setFault(rizsim::Fault::None);
    device.clearLog();
    ASSERT_TRUE(device.replug());
    scene.ui().Button2->click();
    ASSERT_TRUE(PortOpen);
    EXPECT_TRUE(
        WaitFor([&] { return scene.sim.received(kConfigQuery) && scene.ConfigurationRead(); }));

    // Gone again, this time while a cycle poll waits: closing the window from inside that wait
    // returns and lets go of the port.
    const std::string secondSlave = device.slavePath();
    device.setFault(rizsim::Fault::Silent);
    UnplugOnFrame(device, [](const std::string& f) { return f == kCycleQuery; });
    bool closeReturned = false;
    Probe closer([&] {
        if (device.plugged()) return false;
        scene.window.close();
        closeReturned = true;
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return closeReturned; }));
    EXPECT_TRUE(WaitFor([&] { return !PortOpen && DescriptorsOn(secondSlave) == 0; }, 5s));
    EXPECT_FALSE(scene.window.isVisible());
    EXPECT_EQ(scene.errorBoxes.boxes().size(), GetParam() == Phase::ConfigWait ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnpluggedDuring,
                         ::testing::Values(Phase::ConfigWait, Phase::CyclePoll, Phase::WriteConfig),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Phase::ConfigWait:
                                     return "ConfigurationWait";
                                 case Phase::CyclePoll:
                                     return "CyclePoll";
                                 case Phase::WriteConfig:
                                     return "WriteConfig";
                             }
                             return "Unknown";
                         });

TEST(UnplugRounds, FiftyRoundsLeaveTheDescriptorCountWhereItWas) {
    Scene scene;
    rizsim::SimDevice& device = scene.device();
    auto round = [&] {
        device.unplug();
        scene.ui().Button3->click();
        ASSERT_TRUE(device.replug());
        device.clearLog();
        scene.ui().Button2->click();
        ASSERT_TRUE(PortOpen);
        // Some exchange with the new line before the next unplug: the configuration query
        // first, the cycle polls after it.
        ASSERT_TRUE(WaitFor([&] { return !device.frames().empty(); }));
    };
    // The first round opens what the toolkit keeps for good (such as its timer descriptors).
    round();
    const int before = OpenDescriptorCount();
    const long residentBefore = ResidentKiB();
    for (int i = 0; i < 50; ++i) {
        round();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    ExpectFlatMemory(residentBefore, 8 * 1024);
}

}  // namespace
}  // namespace fault
