// A device that answers nothing, one byte every 10 ms (a reply longer than one read takes), or
// without end, and one that stops taking bytes: the window gets the results the exchanges give for
// such replies, keeps its memory flat, stays usable, and lets go of the port when it closes.

#include "tests/fault_fixture.h"

namespace fault {
namespace {

constexpr long kFlatMemoryKiB = 16 * 1024;

class MisbehavingDevice : public ::testing::TestWithParam<rizsim::Fault> {};

// Closes the window from inside whatever the window is doing next (an exchange's wait, as a
// rule), and checks that the close returns and lets go of the port.
void CloseAndExpectPortReleased(Scene& scene) {
    const std::string slave = scene.device().slavePath();
    const int held = DescriptorsOn(slave);
    EXPECT_EQ(held, 2);  // the device's own end, and the window's
    bool closeReturned = false;
    QTimer::singleShot(0, &scene.window, [&] {
        scene.window.close();
        closeReturned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return closeReturned; }));
    EXPECT_TRUE(WaitFor([&] { return !PortOpen && DescriptorsOn(slave) == held - 1; }, 5s));
    EXPECT_FALSE(scene.window.isVisible());
}

// The slow device's configuration reply: three fields, then blanks up to the 255 bytes that
// one read takes at most, where the start mode would follow.
const std::string kSlowConfigReply = "W060$R005$D010$" + std::string(240, ' ');

TEST_P(MisbehavingDevice, ResultsAsTheExchangesGiveFlatMemoryAndThePortLetGoOnClose) {
    Scene scene(GetParam());
    // Before the configuration query, which the event loop runs.
    if (GetParam() == rizsim::Fault::Slow) scene.device().setConfigReply(kSlowConfigReply);
    Ui::TForm5& ui = scene.ui();
    ASSERT_TRUE(WaitFor([&] { return ConfigRead; }));
    // Whatever the configuration query ended with, the cycle polling follows it.
    ASSERT_TRUE(WaitFor([&] { return scene.sim.received(kCycleQuery); }));
    const auto& boxes = scene.errorBoxes.boxes();

    switch (GetParam()) {
        case rizsim::Fault::Silent:
            // The full wait, then the empty reply fails at its first field.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "'''' is not a valid integer value.");
            EXPECT_FALSE(ui.Button5->isEnabled());
            EXPECT_EQ(CycleState, 0);
            break;
        case rizsim::Fault::Slow: {
            // The query reads once more than 14 bytes are there and 50 ms more: part of the
            // reply, however loaded the machine, as its start mode lies past what one read
            // takes. The part stays on show, and its empty fourth field fails.
            const std::string part = ui.Label2->text().toStdString();
            EXPECT_EQ(part.substr(0, 15), "W060$R005$D010$");
            EXPECT_EQ(part.find_first_not_of(' ', 15), std::string::npos) << part;
            EXPECT_EQ(ui.SpinEdit2->Value(), 60);
            EXPECT_EQ(ui.SpinEdit3->Value(), 5);
            EXPECT_EQ(ui.SpinEdit1->Value(), 10);
            EXPECT_EQ(ui.RadioGroup1->ItemIndex(), -1);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "'''' is not a valid integer value.");
            EXPECT_FALSE(ui.Button5->isEnabled());
            // One byte at a time, the cycle reply still arrives whole within its wait.
            EXPECT_TRUE(WaitFor([&] {
                return CycleState == scene.device().cycleState() &&
                       ui.RadioGroup2->ItemIndex() == CycleState - 1;
            }));
            break;
        }
        case rizsim::Fault::Flood:
            // The drains are bounded, so the exchanges go on: the configuration query ended and
            // the cycle polls keep coming.
            EXPECT_TRUE(WaitFor([&] {
                int polls = 0;
                for (const auto& frame : scene.sim.frameTexts())
                    polls += frame == kCycleQuery;
                return polls >= 5;
            }));
            break;
        default:
            FAIL() << "no case for this fault";
    }

    // A few seconds more of it: memory stays where it was.
    const long resident = ResidentKiB();
    PumpFor(3s);
    ExpectFlatMemory(resident, kFlatMemoryKiB);

    CloseAndExpectPortReleased(scene);
}

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingDevice,
                         ::testing::Values(rizsim::Fault::Silent, rizsim::Fault::Slow,
                                           rizsim::Fault::Flood),
                         [](const auto& info) {
                             switch (info.param) {
                                 case rizsim::Fault::Silent:
                                     return "Silent";
                                 case rizsim::Fault::Slow:
                                     return "OneByteEvery10ms";
                                 case rizsim::Fault::Flood:
                                     return "Flood";
                                 default:
                                     return "Other";
                             }
                         });

TEST(BlockedWrite, GivesUpAtItsDeadlineAndTheWindowStaysUsable) {
    Scene scene;
    rizsim::SimDevice& device = scene.device();
    ASSERT_TRUE(WaitFor([&] { return scene.ConfigurationRead(); }));

    device.setFault(rizsim::Fault::HoldWrites);
    scene.ui().Button6->click();  // "Start": its frame finds the line full
    EXPECT_FALSE(scene.sim.received("ST\n\r"));

    // The window goes on handling events after the write gave up.
    bool handled = false;
    QTimer::singleShot(0, &scene.window, [&] { handled = true; });
    EXPECT_TRUE(WaitFor([&] { return handled; }));

    // The line is not wedged: once the device takes bytes again, the next command arrives.
    device.setFault(rizsim::Fault::None);
    scene.ui().Button7->click();  // "Stop"
    EXPECT_TRUE(WaitFor([&] { return scene.sim.received("SP\n\r"); }));

    // Closing while the device holds the line again: the close returns and the port is let go.
    device.setFault(rizsim::Fault::HoldWrites);
    CloseAndExpectPortReleased(scene);
}

}  // namespace
}  // namespace fault
