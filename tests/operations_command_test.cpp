// Commanding the device: "Write config" sends the four settings as the controls show them,
// 100 ms apart; "Start", "Stop" and the heartbeat drop what the device said before their frame.
#include <QPushButton>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/operations_fixture.h"

namespace {

using namespace std::chrono_literals;

// ---- Write config ---------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::string configReply;
    int delayTyped;  // put into SpinEdit1 before the click; 0: left as read
    bool delayHidden;
    std::vector<std::string> frames;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) {
    return out << c.name;
}

const WriteCase kWriteCases[] = {
    {"SecondModeValuesFromControls",
     "W060$R005$D010$M2\n\r",
     30,
     false,
     {"M2\n\r", "D30\n\r", "W60\n\r", "R5\n\r"}},
    {"NoStartModeSendsM0",
     "W060$R005$D010$M0\n\r",
     0,
     true,
     {"M0\n\r", "D10\n\r", "W60\n\r", "R5\n\r"}},
    {"HiddenDelayStillSent",
     "W100$R007$D033$M1\n\r",
     0,
     true,
     {"M1\n\r", "D33\n\r", "W100\n\r", "R7\n\r"}},
};

class WriteConfigTest : public WindowOnDevice, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteConfigTest, SendsFourFramesInOrderATenthApart) {
    const WriteCase& c = GetParam();
    ReadConfiguration(c.configReply);
    if (c.delayTyped != 0) ui().SpinEdit1->SetValue(c.delayTyped);
    ASSERT_EQ(ui().SpinEdit1->isHidden(), c.delayHidden);
    device().clearLog();

    // Runs in the write's first event pump, after "Writing..." has been put up.
    QString shownDuringWrite;
    QTimer::singleShot(0, &window, [&] { shownDuringWrite = ui().Label2->text(); });
    // A cycle tick comes due meanwhile and runs in the write's first event pump: it must be
    // skipped, not poll in the middle of the write.
    std::this_thread::sleep_for(2 * TForm5::kCyclePeriodMs * 1ms);
    ui().Button5->click();
    EXPECT_EQ(shownDuringWrite, QStringLiteral("Writing..."));
    EXPECT_EQ(ui().Label2->text(), QString());

    ASSERT_TRUE(device().waitForFrames(c.frames.size(), 10s));
    const std::vector<rizsim::ReceivedFrame> received = device().frames();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.frames.size(); ++i)
        texts.push_back(received[i].bytes);
    EXPECT_EQ(texts, c.frames);
    for (std::size_t i = 1; i < c.frames.size(); ++i) {
        const auto gap = received[i].at - received[i - 1].at;
        EXPECT_GE(gap, 80ms) << "before " << received[i].bytes;
        EXPECT_LT(gap, 1s) << "before " << received[i].bytes;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, WriteConfigTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Start, Stop, heartbeat -----------------------------------------------------------------

struct DrainThenSendCase {
    const char* name;
    QPushButton* Ui::TForm5::*button;
    std::string frame;
};

std::ostream& operator<<(std::ostream& out, const DrainThenSendCase& c) {
    return out << c.name;
}

const DrainThenSendCase kDrainThenSendCases[] = {
    {"Start", &Ui::TForm5::Button6, "ST\n\r"},
    {"Stop", &Ui::TForm5::Button7, "SP\n\r"},
    {"Ping", &Ui::TForm5::Button8, "$WD"},
};

class DrainThenSendTest : public WindowOnDevice,
                          public ::testing::WithParamInterface<DrainThenSendCase> {};

TEST_P(DrainThenSendTest, DropsWaitingInputThenSendsItsFrame) {
    const DrainThenSendCase& c = GetParam();
    ReadConfiguration(kHealthyConfigReply);
    window.Timer2().stop();  // its polls would drain the waiting input first
    const std::string earlier = "M3\n\rOK\n\r";
    device().send(earlier);
    ASSERT_TRUE(WaitFor([&] { return BytesWaiting() == static_cast<int>(earlier.size()); }));
    device().clearLog();

    (ui().*c.button)->click();
    ASSERT_TRUE(device().waitForFrames(1, 10s));
    EXPECT_EQ(frames(), std::vector<std::string>{c.frame});
    // Only the device's answer to the frame is waiting now.
    const std::string answer = "OK\n\r";
    ASSERT_TRUE(WaitFor([&] { return BytesWaiting() == static_cast<int>(answer.size()); }));
    std::string read(answer.size(), '\0');
    ReadPort(read.data(), static_cast<std::uint8_t>(read.size()));
    EXPECT_EQ(read, answer);
}

INSTANTIATE_TEST_SUITE_P(Buttons, DrainThenSendTest, ::testing::ValuesIn(kDrainThenSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
