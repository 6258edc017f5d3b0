// Reading the device: the configuration reply into the window's fields and start mode, the
// conversion failure and its error box, and the cycle-state reply into "Current cycle".
#include <QCoreApplication>
#include <string>
#include <vector>

#include "operations/replies.h"
#include "tests/operations_fixture.h"
#include "window/error_box.h"

namespace {

std::vector<QWidget*> DeviceControls(Ui::TForm5& ui) {
    return {ui.Button5,     ui.Button6,   ui.Button7,   ui.Button8, ui.RadioGroup1,
            ui.RadioGroup2, ui.SpinEdit2, ui.SpinEdit3, ui.Label3,  ui.Label4};
}

// ---- Configuration replies ------------------------------------------------------------------

struct ConfigCase {
    const char* name;
    std::string reply;
    int waiting, reset, delay;
    int startMode;  // RadioGroup1's index
};

std::ostream& operator<<(std::ostream& out, const ConfigCase& c) {
    return out << c.name;
}

// A reply of 300 bytes whose first 255 end in start mode 2, followed by digits that would
// make it 257 (first item) if the rest were parsed too, while the count's low 8 bits (44)
// would cut the reply before any start-mode digit.
std::string LongReply() {
    std::string reply = "W060$R005$D010$M";
    reply.append(ReplyBuffer::kCapacity - 1 - reply.size(), 'x');
    reply += '2';
    reply += "57\n\r";
    reply.append(300 - reply.size(), 'z');
    return reply;
}

const ConfigCase kConfigCases[] = {
    {"LettersAndLineEnds", "W060$R005$D010$M1\n\r", 60, 5, 10, 0},
    {"ShortReplyAfterFullWait", "60$5$10$2\n\r", 60, 5, 10, 1},
    {"Above255KeepsLow8Bits", "W300$R005$D010$M2\n\r", 44, 5, 10, 1},
    {"ZeroClampsTo1", "W060$R000$D010$M2\n\r", 60, 1, 10, 1},
    {"Is255ClampsTo254", "W060$R005$D255$M2\n\r", 60, 5, 254, 1},
    {"StartMode0SelectsNone", "W060$R005$D010$M0\n\r", 60, 5, 10, -1},
    {"StartMode3SelectsSecond", "W060$R005$D010$M3\n\r", 60, 5, 10, 1},
    {"StartMode255SelectsSecond", "W060$R005$D010$M255\n\r", 60, 5, 10, 1},
    {"StartMode256IsLow8Bits0", "W060$R005$D010$M256\n\r", 60, 5, 10, -1},
    {"LongerThan255ParsedFromFirst255", LongReply(), 60, 5, 10, 1},
};

class ConfigReplyTest : public WindowOnDevice, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigReplyTest, FillsTheWindowAndEnablesTheDeviceControls) {
    const ConfigCase& c = GetParam();
    ReadConfiguration(c.reply);

    EXPECT_EQ(ui().SpinEdit2->Value(), c.waiting);
    EXPECT_EQ(ui().SpinEdit3->Value(), c.reset);
    EXPECT_EQ(ui().SpinEdit1->Value(), c.delay);
    EXPECT_EQ(ui().RadioGroup1->ItemIndex(), c.startMode);
    EXPECT_EQ(ui().SpinEdit1->isHidden(), c.startMode != 1);
    EXPECT_EQ(ui().SpinEdit1->isEnabled(), c.startMode == 1);
    EXPECT_TRUE(ConfigRead);
    EXPECT_EQ(ui().Label2->text(), QString());
    for (QWidget* control : DeviceControls(ui())) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ConfigReplyTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The failure reaches the user through the real timer tick, as the error box; the read stops
// there with the reply left on show, and the cycle polling starts all the same.
TEST_F(WindowOnDevice, ConfigReplyWithoutDollarShowsTheErrorBoxAndKeepsControlsDisabled) {
    const std::string reply = "W060 R005 D010 M1\n\r";
    device().setConfigReply(reply);
    ErrorBoxCatcher catcher;

    ASSERT_TRUE(WaitFor([&] { return !catcher.boxes().empty(); }));
    const ErrorBoxCatcher::Box& box = catcher.boxes().front();
    EXPECT_EQ(box.text, QStringLiteral("'''' is not a valid integer value."));
    EXPECT_EQ(box.title, ApplicationTitle(QCoreApplication::arguments().value(0)));
    EXPECT_EQ(box.icon, QMessageBox::Critical);

    EXPECT_EQ(ui().Label2->text(), QString::fromLatin1(reply));
    EXPECT_TRUE(ConfigRead);
    device().clearLog();
    ASSERT_TRUE(WaitFor([&] { return received(kCycleQuery); }));
    for (QWidget* control : DeviceControls(ui())) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_EQ(catcher.boxes().size(), 1u);
}

// ---- Cycle-state replies --------------------------------------------------------------------

struct CycleCase {
    const char* name;
    std::vector<std::string> replies;  // one poll each, in order
    int cycleState;
    int item;  // RadioGroup2's index
};

std::ostream& operator<<(std::ostream& out, const CycleCase& c) {
    return out << c.name;
}

const CycleCase kCycleCases[] = {
    {"LetterDigitLineEnds", {"M3\n\r"}, 3, 2},
    {"TwoDigitsSelectLastItem", {"M12\n"}, 12, 4},
    {"LoneDigitAfterFullWait", {"4"}, 4, 3},
    {"NoDigitBeforeAnyValid", {"MX\n\r"}, 0, -1},
    {"DigitAfterFourthByteIgnored", {"AB\n\r5"}, 0, -1},
    {"NoDigitKeepsLastState", {"M3\n\r", "MX\n\r"}, 3, 2},
};

class CycleReplyTest : public WindowOnDevice, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CycleReplyTest, SetsCycleStateAndCurrentCycle) {
    const CycleCase& c = GetParam();
    ReadConfiguration(kHealthyConfigReply);
    window.Timer2().stop();  // one poll per reply, run here
    ASSERT_EQ(CycleState, 0);

    for (const std::string& reply : c.replies) {
        device().setCycleReply(reply);
        window.Timer2Timer();
    }
    EXPECT_EQ(CycleState, c.cycleState);
    EXPECT_EQ(ui().RadioGroup2->ItemIndex(), c.item);
}

INSTANTIATE_TEST_SUITE_P(Replies, CycleReplyTest, ::testing::ValuesIn(kCycleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
