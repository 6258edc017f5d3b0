// One exchange at a time: what a click, a tick, "Close port" or the window's close does when
// it comes due inside another exchange's wait.
#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/operations_fixture.h"

namespace {

using namespace std::chrono_literals;

// A click inside a cycle poll is carried out once the poll has ended: the tool writes nothing
// while the poll holds the link, and the click is neither lost nor repeated.
TEST_F(WindowOnDevice, ClickDuringCyclePollRunsAfterIt) {
    ReadConfiguration(kHealthyConfigReply);
    device().setFault(rizsim::Fault::Silent);  // every poll runs its full wait
    device().clearLog();

    bool clicked = false;
    bool wroteInsidePoll = false;
    Probe clickInsidePoll([&] {
        const std::vector<std::string> before = frames();
        if (std::find(before.begin(), before.end(), kCycleQuery) == before.end()) return false;
        const std::size_t seen = before.size();
        ui().Button6->click();
        // Holding the thread here holds the poll too: a frame now came from the click itself.
        wroteInsidePoll = device().waitForFrames(seen + 1, 300ms);
        clicked = true;
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return clicked; }));
    ASSERT_TRUE(WaitFor([&] { return received("ST\n\r"); }));

    EXPECT_FALSE(wroteInsidePoll);
    const std::vector<std::string> sent = frames();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], kCycleQuery);
    EXPECT_EQ(sent[1], "ST\n\r");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST\n\r"), 1);
}

// Closing the port, or the window, while the configuration query waits for a device that does
// not answer: the exchange is cut, nothing is parsed, no error box, the port ends up released.
struct CloseCase {
    const char* name;
    QPushButton* Ui::TForm5::*button;
    bool closesWindow;
};

std::ostream& operator<<(std::ostream& out, const CloseCase& c) {
    return out << c.name;
}

const CloseCase kCloseCases[] = {
    {"ClosePort", &Ui::TForm5::Button3, false},
    {"CloseWindow", &Ui::TForm5::Button1, true},
};

class CloseDuringConfigWaitTest : public WindowOnDevice,
                                  public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringConfigWaitTest, CutsTheReadQuietly) {
    const CloseCase& c = GetParam();
    device().setFault(rizsim::Fault::Silent);
    ErrorBoxCatcher catcher;

    bool clicked = false;
    bool hiddenAtOnce = false;
    Probe closeInsideWait([&] {
        if (!received(kConfigQuery)) return false;
        (ui().*c.button)->click();
        hiddenAtOnce = !window.isVisible();
        clicked = true;
        return true;
    });
    // The real Timer1 tick, 2 s after the opening, starts the query.
    ASSERT_TRUE(WaitFor([&] { return clicked; }));
    // The release waits for the cut query to unwind, so by now its handler has returned.
    ASSERT_TRUE(WaitFor([&] { return !PortOpen; }));

    EXPECT_TRUE(catcher.boxes().empty());
    EXPECT_FALSE(ConfigRead);
    EXPECT_EQ(hiddenAtOnce, c.closesWindow);
    EXPECT_EQ(ui().Label1->text(), QStringLiteral("COM port not open"));
    EXPECT_TRUE(ui().Button2->isEnabled());
    EXPECT_FALSE(ui().Button5->isEnabled());
    EXPECT_EQ(ui().Label2->text(), QStringLiteral("Waiting for read ..."));
    EXPECT_FALSE(window.Timer2().isActive());
}

INSTANTIATE_TEST_SUITE_P(Buttons, CloseDuringConfigWaitTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Clicks queued behind a cycle poll, then "Close port" or the window's close: the poll is cut,
// the clicks are carried out in the order they came, and only then is the port released. (The
// last one is "Write config", whose frames are 100 ms apart: the device has taken them all by
// the time the release drops what it has not.)
class ClicksBeforeCloseTest : public WindowOnDevice,
                              public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClicksBeforeCloseTest, RunInOrderBeforeTheRelease) {
    const CloseCase& c = GetParam();
    ReadConfiguration(kHealthyConfigReply);
    device().setFault(rizsim::Fault::Silent);  // every poll runs its full wait
    device().clearLog();

    bool clicked = false;
    Probe clicksInsidePoll([&] {
        if (!received(kCycleQuery)) return false;
        ui().Button8->click();  // Simulation "aLive"
        ui().Button6->click();  // Start
        ui().Button5->click();  // Write config
        (ui().*c.button)->click();
        clicked = true;
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return clicked && !PortOpen; }));

    EXPECT_EQ(frames(), (std::vector<std::string>{kCycleQuery, "$WD", "ST\n\r", "M1\n\r", "D10\n\r",
                                                  "W60\n\r", "R5\n\r"}));
    EXPECT_FALSE(ConfigRead);
    EXPECT_EQ(window.isVisible(), !c.closesWindow);
    EXPECT_EQ(ui().Label1->text(), QStringLiteral("COM port not open"));
    EXPECT_FALSE(ui().Button5->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ClicksBeforeCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The configuration read of a Timer1 tick that came due inside an exchange is no click: it does
// not run before the release that a close brings, and finds the port closed after it.
TEST_F(WindowOnDevice, QueuedConfigurationReadDoesNotRunBeforeTheRelease) {
    device().setFault(rizsim::Fault::Silent);
    ErrorBoxCatcher catcher;
    bool closed = false;
    Probe tickThenClose([&] {
        if (!received(kConfigQuery)) return false;
        window.Timer1Timer();   // comes due inside the read's wait: queued behind it
        ui().Button3->click();  // "Close port"
        closed = true;
        return true;
    });
    window.Timer1Timer();
    ASSERT_TRUE(WaitFor([&] { return closed && !PortOpen; }));
    EXPECT_EQ(frames(), std::vector<std::string>{kConfigQuery});
    EXPECT_FALSE(ConfigRead);
    EXPECT_TRUE(catcher.boxes().empty());
}

// A device that never stops sending: every drain gives up in time, so the window still closes.
TEST_F(WindowOnDevice, FloodingDeviceDoesNotHoldTheClose) {
    ReadConfiguration(kHealthyConfigReply);
    device().setFault(rizsim::Fault::Flood);
    ASSERT_TRUE(WaitFor([&] { return BytesWaiting() > 0; }));

    const auto clickedAt = std::chrono::steady_clock::now();
    bool closeReturned = false;
    Probe closeWhileFlooded([&] {
        ui().Button1->click();
        closeReturned = true;
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return closeReturned && !PortOpen; }));
    // A drain that never ends would hold WaitFor's own event handling past its limit, so the
    // same generous limit is checked on the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - clickedAt, 10s);
    EXPECT_FALSE(window.isVisible());
}

// "Close port" clicked again while the first one's release still drains a chatty device, then
// "Open port": no cut is left behind for the new opening, whose settings are read 2 s later
// and whose port stays open.
TEST_F(WindowOnDevice, SecondCloseDuringReleaseLeavesNothingForTheNextOpening) {
    ReadConfiguration(kHealthyConfigReply);
    device().setFault(rizsim::Fault::Flood);  // every drain takes its full half second
    ASSERT_TRUE(WaitFor([&] { return BytesWaiting() > 0; }));

    // Counts the pumps that the link's waits and drains run, so that the first click lands
    // inside a cycle poll, not between two.
    int pumpDepth = 0;
    SetEventPump([&] {
        ++pumpDepth;
        QCoreApplication::processEvents();
        --pumpDepth;
    });
    const std::shared_ptr<void> plainPumpAgain(
        nullptr, [](void*) { SetEventPump([] { QCoreApplication::processEvents(); }); });
    bool firstClicked = false;
    bool secondClicked = false;
    {
        Probe first([&] {
            if (pumpDepth == 0) return false;
            firstClicked = true;
            ui().Button3->click();
            return true;
        });
        // A probe of its own, so that it also runs inside the drain of the release that
        // follows, and clicks again for as long as the port is open.
        Probe second([&] {
            if (firstClicked && PortOpen) {
                ui().Button3->click();
                secondClicked = true;
            }
            return false;
        });
        ASSERT_TRUE(WaitFor([&] { return firstClicked && !PortOpen; }));
    }
    ASSERT_TRUE(secondClicked);

    device().setFault(rizsim::Fault::None);
    ui().Button2->click();
    ASSERT_TRUE(PortOpen);
    ASSERT_TRUE(WaitFor([&] { return ConfigRead; }));
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(PortOpen);
    EXPECT_EQ(ui().Label1->text(), QStringLiteral("Open COM port: 5"));
    EXPECT_TRUE(ui().Button5->isEnabled());
}

}  // namespace
