// The configuration window as the user meets it: its layout, the enabled and visible state of
// every control for each port / configuration / start mode, and opening and closing the port,
// against the simulated device on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/link.h"
#include "link/serial_port.h"
#include "sim/pty_pair.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sim_port.h"
#include "ui_config_window.h"
#include "window/config_window.h"

namespace {

constexpr const char* kWaitingForRead = "Waiting for read ...";

// Every control that the configuration read enables, and nothing else.
std::vector<QWidget*> DeviceControls(TForm5& window) {
    Ui::TForm5& ui = window.ui();
    return {ui.Label3,  ui.Label4,      ui.Button5,     ui.Button6,   ui.Button7,
            ui.Button8, ui.RadioGroup1, ui.RadioGroup2, ui.SpinEdit2, ui.SpinEdit3};
}

// Another program's attempt to take the port: it succeeds only once the window has let go.
bool OthersCanTakePort(const std::string& path) {
    const OpenAttempt attempt = OpenSerialDevice(path);
    if (attempt.outcome != OpenOutcome::Opened) return false;
    CloseSerialDevice(attempt.fd);
    return true;
}

// A window made with no serial port to find.
class NoDeviceWindow : public ::testing::Test {
protected:
    ~NoDeviceWindow() override { ResetProcessState(); }

    PortsDirectory ports_;
    TForm5 window_;
};

// ---- Layout -------------------------------------------------------------------------------

struct ControlLayout {
    const char* name;
    QRect geometry;  // for labels that size to their text, only the top left counts
    bool sizedToText;
    const char* caption;  // text of a label or button, title of a group
    bool enabledAtStart;  // with no port found
};

const ControlLayout kLayout[] = {
    {"Label1", {89, 15, 69, 13}, true, "COM port not open", true},
    {"Label2", {170, 217, 103, 15}, false, kWaitingForRead, true},
    {"Label3", {16, 192, 79, 13}, true, "Waiting time: [s]", false},
    {"Label4", {16, 217, 71, 13}, true, "Reset time: [s]", false},
    {"RadioGroup1", {8, 83, 201, 89}, false, "Start mode", false},
    {"Button1", {287, 215, 57, 25}, false, "Close", true},
    {"SpinEdit1", {149, 138, 52, 22}, false, nullptr, false},
    {"Button2", {8, 8, 75, 25}, false, "Open port", true},
    {"Button3", {8, 43, 75, 25}, false, "Close port", false},
    {"Button5", {132, 43, 77, 25}, false, "Write config", false},
    {"SpinEdit2", {99, 186, 65, 22}, false, nullptr, false},
    {"SpinEdit3", {99, 214, 65, 22}, false, nullptr, false},
    {"Button6", {215, 8, 58, 39}, false, "Start", false},
    {"Button7", {287, 8, 58, 39}, false, "Stop", false},
    {"Button8", {216, 53, 129, 33}, false, "Simulation \"aLive\"", false},
    {"RadioGroup2", {216, 96, 129, 111}, false, "Current cycle", false},
};

QString CaptionOf(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
    return {};
}

TEST_F(NoDeviceWindow, EveryControlHasItsPlaceCaptionAndStartingState) {
    for (const ControlLayout& expected : kLayout) {
        SCOPED_TRACE(expected.name);
        auto* control = window_.findChild<QWidget*>(expected.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), &window_);
        EXPECT_EQ(control->pos(), expected.geometry.topLeft());
        EXPECT_EQ(control->size(),
                  expected.sizedToText ? control->sizeHint() : expected.geometry.size());
        if (expected.caption) {
            EXPECT_EQ(CaptionOf(control), expected.caption);
        }
        EXPECT_EQ(control->isEnabled(), expected.enabledAtStart);
    }
    Ui::TForm5& ui = window_.ui();
    EXPECT_TRUE(ui.SpinEdit1->isHidden());  // no start mode selected yet
    for (SpinField* field : {ui.SpinEdit1, ui.SpinEdit2, ui.SpinEdit3})
        EXPECT_EQ(field->Value(), 1);
    EXPECT_EQ(ui.RadioGroup1->ItemIndex(), -1);
    EXPECT_EQ(ui.RadioGroup2->ItemIndex(), -1);
    EXPECT_TRUE(ui.Label2->font().bold());
    EXPECT_TRUE(ui.Label2->alignment() & Qt::AlignHCenter);
}

// ---- The activity line --------------------------------------------------------------------

// What the activity line shows for `text`, as drawn on the screen.
QImage Shown(QLabel& label, const QString& text) {
    label.setText(text);
    return label.grab().toImage();
}

// Columns that hold any pixel other than the background's, as [first, last]; {-1, -1} if none.
std::pair<int, int> InkedColumns(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    std::pair<int, int> columns{-1, -1};
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) {
                if (columns.first < 0) columns.first = x;
                columns.second = x;
                break;
            }
    return columns;
}

// A reply the tool cannot read stays in the activity line, so the line shows whatever a
// device sends: as plain text, and only up to the first line end, LF or CR.
TEST_F(NoDeviceWindow, ActivityLineShowsOnlyTheFirstLineOfItsTextAsPlainText) {
    QLabel& label = *window_.ui().Label2;
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    struct Case {
        QString text;
        QString firstLine;
    };
    const std::vector<Case> cases = {
        {"W060$R005\n\rD010", "W060$R005"},
        {"W060$R005\rD010", "W060$R005"},
        {"60$5\r\n10", "60$5"},
        {"\n\rW060", ""},
        {"<b></b>", "<b></b>"},
        {"<i>60</i>\n<b>5</b>", "<i>60</i>"},
        {"a & b", "a & b"},
    };
    const QRect place = label.geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_TRUE(Shown(label, c.text) == Shown(label, c.firstLine));
        if (!c.firstLine.isEmpty()) {
            EXPECT_FALSE(Shown(label, c.firstLine) == Shown(label, ""));
        }
        // Whatever it holds, the line keeps its place and size through the window's refresh:
        // the rest of a reply never spreads over the controls below it.
        label.setText(c.text);
        window_.ReFresh();
        EXPECT_EQ(label.geometry(), place);
    }

    // A one-line text looks exactly as in a plain label of the same size, font and alignment.
    QLabel plain(&window_);
    plain.setTextFormat(Qt::PlainText);
    plain.setGeometry(label.geometry());
    plain.setFont(label.font());
    plain.setAlignment(label.alignment());
    for (const QString text : {"Waiting for read ...", "Writing...", "W060$R005$D010$M1W060$R005"})
        EXPECT_TRUE(Shown(label, text) == Shown(plain, text)) << text.toStdString();

    // Centred, and a line wider than the label is cut on both sides.
    const auto [left, right] = InkedColumns(Shown(label, "60"));
    const int width = label.width();
    EXPECT_LE(std::abs(left - (width - 1 - right)), 2) << left << ".." << right;
    const auto [wideLeft, wideRight] = InkedColumns(Shown(label, "W060$R005$D010$M1W060$R005"));
    EXPECT_LE(wideLeft, 1);
    EXPECT_GE(wideRight, width - 2);
}

TEST_F(NoDeviceWindow, GroupItemsAreInIndexOrder) {
    const std::vector<std::pair<RadioGroup*, std::vector<QString>>> groups = {
        {window_.ui().RadioGroup1,
         {"Start after first \"aLive\" (autostart)", "Delayed start after [s]"}},
        {window_.ui().RadioGroup2,
         {"Initializing", "Waiting for start", "Waiting for \"aLive\"", "Reset or Power Cut",
          "Suspend / Prog."}},
    };
    for (const auto& [group, items] : groups) {
        SCOPED_TRACE(group->objectName().toStdString());
        ASSERT_EQ(group->ItemCount(), static_cast<int>(items.size()));
        for (int i = 0; i < group->ItemCount(); ++i) {
            group->SetItemIndex(i);
            QStringList checked;
            for (auto* item : group->findChildren<QRadioButton*>())
                if (item->isChecked()) checked << item->text();
            EXPECT_EQ(checked, QStringList{items[i]}) << "index " << i;
        }
    }
}

const QStringList kTabOrder = {"Button1", "SpinEdit1", "RadioGroup1", "Button2",
                               "Button3", "Button5",   "SpinEdit2",   "SpinEdit3",
                               "Button6", "Button7",   "Button8",     "RadioGroup2"};

// The tab stop a widget belongs to: itself, or the control it is part of (a group's item, a
// spin field's text).
QString TabStopOf(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (kTabOrder.contains(widget->objectName())) return widget->objectName();
    return {};
}

TEST_F(NoDeviceWindow, FocusChainFollowsTheTabOrder) {
    QStringList chain;
    QWidget* widget = window_.ui().Button1;
    do {
        const QString stop = TabStopOf(widget);
        if (!stop.isEmpty() && !chain.contains(stop)) chain << stop;
        widget = widget->nextInFocusChain();
    } while (widget != window_.ui().Button1);
    EXPECT_EQ(chain, kTabOrder);
}

TEST_F(NoDeviceWindow, IsAFixedDialogWithItsCaptionAndFont) {
    EXPECT_EQ(window_.windowTitle(), "ZodadAva RIZ config");
    EXPECT_EQ(window_.size(), QSize(353, 248));
    EXPECT_EQ(window_.minimumSize(), QSize(353, 248));
    EXPECT_EQ(window_.maximumSize(), QSize(353, 248));
    EXPECT_FALSE(window_.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window_.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window_.font().pixelSize(), 11);
}

TEST_F(NoDeviceWindow, FirstShowCentresOnThePrimaryScreenWithFocusOnClose) {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window_.frameGeometry();
    EXPECT_EQ(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
    EXPECT_EQ(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
    EXPECT_EQ(window_.focusWidget(), window_.ui().Button1);

    // Placed once: a window the user moved stays where it is when shown again.
    window_.move(screen.topLeft() + QPoint(10, 20));
    const QPoint moved = window_.pos();
    window_.hide();
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    EXPECT_EQ(window_.pos(), moved);
}

// ---- ReFresh: port open x configuration read x start mode ---------------------------------

struct RefreshCase {
    bool portOpen;
    bool configRead;
    int startMode;  // RadioGroup1's item index
    bool deviceControls;
    bool delayedStartEnabled;
    bool delayedStartVisible;
};

const RefreshCase kRefreshCases[] = {
    // P      C      I   device delayed: enabled visible
    {false, false, -1, false, false, false}, {false, false, 0, false, false, false},
    {false, false, 1, false, false, true},   {false, true, -1, false, false, false},
    {false, true, 0, false, false, false},   {false, true, 1, false, false, true},
    {true, false, -1, false, false, false},  {true, false, 0, false, false, false},
    {true, false, 1, false, false, true},    {true, true, -1, true, false, false},
    {true, true, 0, true, false, false},     {true, true, 1, true, true, true},
};

void PrintTo(const RefreshCase& c, std::ostream* out) {
    *out << "P=" << c.portOpen << " C=" << c.configRead << " I=" << c.startMode;
}

class Refresh : public ::testing::TestWithParam<RefreshCase> {
protected:
    ~Refresh() override { ResetProcessState(); }
};

TEST_P(Refresh, SetsEveryControlOfItsRule) {
    const RefreshCase& c = GetParam();
    std::optional<SimPort> device;
    std::optional<PortsDirectory> empty;
    if (c.portOpen) {
        device.emplace(5);
    } else {
        empty.emplace();
    }
    TForm5 window;
    ASSERT_EQ(PortOpen, c.portOpen);
    window.Timer1().stop();
    window.Timer2().stop();
    Ui::TForm5& ui = window.ui();
    ui.RadioGroup1->SetItemIndex(c.startMode);
    ConfigRead = c.configRead;

    // Everything the rule sets starts out wrong, so each must be set by the refresh itself;
    // what the rule leaves alone is marked to show it stays untouched.
    ui.Label1->setText("stale");
    for (QWidget* control : DeviceControls(window))
        control->setEnabled(!c.deviceControls);
    ui.Button2->setEnabled(c.portOpen);
    ui.Button3->setEnabled(!c.portOpen);
    ui.SpinEdit1->setEnabled(!c.delayedStartEnabled);
    ui.SpinEdit1->setVisible(!c.delayedStartVisible);
    ui.Label2->setText("activity");
    ui.Button1->setEnabled(false);

    window.ReFresh();

    EXPECT_EQ(ui.Label1->text(), c.portOpen ? "Open COM port: 5" : "COM port not open");
    for (QWidget* control : DeviceControls(window))
        EXPECT_EQ(control->isEnabled(), c.deviceControls) << control->objectName().toStdString();
    EXPECT_EQ(ui.Button2->isEnabled(), !c.portOpen);
    EXPECT_EQ(ui.Button3->isEnabled(), c.portOpen);
    EXPECT_EQ(ui.SpinEdit1->isEnabled(), c.delayedStartEnabled);
    EXPECT_EQ(!ui.SpinEdit1->isHidden(), c.delayedStartVisible);
    EXPECT_EQ(ui.Label2->text(), "activity");
    EXPECT_FALSE(ui.Button1->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(PortConfigStartMode, Refresh, ::testing::ValuesIn(kRefreshCases),
                         [](const ::testing::TestParamInfo<RefreshCase>& info) {
                             const RefreshCase& c = info.param;
                             return std::string(c.portOpen ? "Open" : "Closed") +
                                    (c.configRead ? "Read" : "Unread") + "Mode" +
                                    (c.startMode < 0 ? "None" : std::to_string(c.startMode));
                         });

// ---- Opening and closing the port -----------------------------------------------------------

class DeviceOnCom5 : public ::testing::Test {
protected:
    void ExpectWaitingForRead() {
        Ui::TForm5& ui = window_.ui();
        EXPECT_TRUE(PortOpen);
        EXPECT_EQ(PortNumber, 5);
        EXPECT_EQ(ui.Label1->text(), "Open COM port: 5");
        EXPECT_EQ(ui.Label2->text(), kWaitingForRead);
        EXPECT_TRUE(window_.Timer1().isActive());
        EXPECT_EQ(window_.Timer1().interval(), 2000);
        EXPECT_TRUE(window_.Timer2().isActive());
        EXPECT_EQ(window_.Timer2().interval(), 100);
        EXPECT_FALSE(ConfigRead);
        for (QWidget* control : DeviceControls(window_))
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(ui.Button3->isEnabled());
        EXPECT_FALSE(ui.Button2->isEnabled());
    }

    void ExpectClosed() {
        EXPECT_FALSE(PortOpen);
        EXPECT_FALSE(ConfigRead);
        EXPECT_FALSE(window_.Timer1().isActive());
        EXPECT_FALSE(window_.Timer2().isActive());
        EXPECT_EQ(window_.ui().Label1->text(), "COM port not open");
        EXPECT_TRUE(window_.ui().Button2->isEnabled());
        EXPECT_FALSE(window_.ui().Button3->isEnabled());
        EXPECT_TRUE(OthersCanTakePort(device_.ports().comPath(5)));
    }

    SimPort device_{5};
    TForm5 window_;
};

TEST_F(DeviceOnCom5, CreationOpensThePortAndWaitsForTheRead) {
    ExpectWaitingForRead();
    EXPECT_FALSE(OthersCanTakePort(device_.ports().comPath(5)));
}

TEST_F(DeviceOnCom5, ClosePortBeforeTheReadStopsEverythingAndKeepsTheActivityLine) {
    window_.ui().Button3->click();
    ExpectClosed();
    EXPECT_EQ(window_.ui().Label2->text(), kWaitingForRead);
}

TEST_F(DeviceOnCom5, ReopeningScansFromFiftyAgainAndReadsTheConfiguration) {
    window_.ui().Button3->click();
    window_.ui().Button2->click();

    ExpectWaitingForRead();
    const std::vector<ScanAttempt>& scan = LastScanAttempts();
    ASSERT_FALSE(scan.empty());
    EXPECT_EQ(scan.front().number, 50);
    EXPECT_EQ(scan.back().number, 5);

    ASSERT_TRUE(WaitFor([] { return ConfigRead; }));
    ASSERT_TRUE(WaitFor([this] { return window_.ui().Button5->isEnabled(); }));
    for (QWidget* control : DeviceControls(window_))
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(window_.ui().SpinEdit2->Value(), 60);  // the simulated device's waiting time
}

TEST_F(DeviceOnCom5, ClosingTheWindowReleasesThePort) {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.ui().Button1->click();
    EXPECT_FALSE(window_.isVisible());
    ExpectClosed();
}

// The heartbeat start that finds a port at the window's creation: the window is never
// shown, and it knows whether the heartbeat went out whole (a line that takes no bytes).
TEST(HeartbeatAtCreation, TellsWhetherTheLineTookTheHeartbeat) {
    for (const bool lineHeld : {false, true}) {
        SCOPED_TRACE(lineHeld ? "line held" : "line free");
        SimPort device(5);
        if (lineHeld) device.device().setFault(rizsim::Fault::HoldWrites);
        TForm5 window(QStringLiteral("/alive"));
        EXPECT_TRUE(window.FinishedAtCreate());
        EXPECT_FALSE(PortOpen);
        EXPECT_EQ(window.StartupHeartbeatWritten(), !lineHeld);
        EXPECT_EQ(device.received("$WD"), !lineHeld);
        ResetProcessState();
    }
}

// What the scan met is told once, when it happens: the refreshes that follow (every tick once
// the configuration is read) do not look at the system again. A port busy at the scan whose
// holder lets go afterwards shows this: the holder is still named until the port is closed.
TEST_F(DeviceOnCom5, PortTooltipTellsTheScanAsItWasAndOnlyAgainWhenThePortIsClosed) {
    window_.Timer1().stop();
    window_.Timer2().stop();
    window_.ui().Button3->click();  // "Close port", to scan again once COM7 is held
    // COM7: a pseudo-terminal that only the holder below has open.
    std::optional<rizsim::PtyPair> pty = rizsim::OpenPtyPair();
    ASSERT_TRUE(pty);
    ::close(pty->slave);
    pty->slave = -1;
    ASSERT_TRUE(rizsim::PlaceLink(pty->slavePath, device_.ports().comPath(7)));
    const OpenAttempt holder = OpenSerialDevice(device_.ports().comPath(7));
    ASSERT_EQ(holder.outcome, OpenOutcome::Opened);
    window_.ui().Button2->click();  // "Open port": the scan meets the holder
    ASSERT_TRUE(PortOpen);
    QLabel& label = *window_.ui().Label1;
    const QString held = QString("busy (held by %1 ").arg(::getpid());
    const QString atScan = label.toolTip();
    EXPECT_TRUE(atScan.contains(held)) << atScan.toStdString();

    CloseSerialDevice(holder.fd);  // the holder lets go
    ConfigRead = true;
    for (int i = 0; i < 3; ++i)
        window_.ReFresh();
    EXPECT_EQ(label.toolTip(), atScan);

    window_.ui().Button3->click();  // "Close port" tells the scan again, without the device
    EXPECT_FALSE(label.toolTip().contains(held)) << label.toolTip().toStdString();
    EXPECT_TRUE(label.toolTip().contains("busy (another program holds it)"))
        << label.toolTip().toStdString();
    EXPECT_TRUE(label.toolTip().startsWith("Last scan:\n")) << label.toolTip().toStdString();
    rizsim::ClosePtyPair(*pty);
}

TEST_F(NoDeviceWindow, ShowsThePortClosedWhileBothTimersRun) {
    Ui::TForm5& ui = window_.ui();
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(ui.Label1->text(), "COM port not open");
    EXPECT_EQ(ui.Label2->text(), kWaitingForRead);
    EXPECT_TRUE(window_.Timer1().isActive());
    EXPECT_TRUE(window_.Timer2().isActive());
}

TEST_F(NoDeviceWindow, OpeningAgainKeepsTheRunningConfigurationCountdown) {
    // A long interval keeps the countdown from ending while the test looks at it.
    constexpr int kLongInterval = 600000;
    window_.Timer1().setInterval(kLongInterval);
    ASSERT_TRUE(WaitFor([this] { return window_.Timer1().remainingTime() < kLongInterval - 200; }));
    const int before = window_.Timer1().remainingTime();

    window_.ui().Button2->click();

    EXPECT_FALSE(PortOpen);
    EXPECT_TRUE(window_.Timer1().isActive());
    EXPECT_LE(window_.Timer1().remainingTime(), before);
    EXPECT_TRUE(window_.Timer2().isActive());
}

// ---- The start mode and the delayed-start field -------------------------------------------

TEST_F(DeviceOnCom5, StartModeShowsTheDelayedStartFieldOnlyForTheSecondItem) {
    window_.Timer1().stop();
    window_.Timer2().stop();
    ConfigRead = true;
    window_.ReFresh();
    Ui::TForm5& ui = window_.ui();

    ui.RadioGroup1->SetItemIndex(0);
    EXPECT_TRUE(ui.SpinEdit1->isHidden());
    ui.RadioGroup1->SetItemIndex(1);
    EXPECT_FALSE(ui.SpinEdit1->isHidden());
    EXPECT_TRUE(ui.SpinEdit1->isEnabled());

    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QTest::mouseClick(ui.RadioGroup1Item0, Qt::LeftButton);
    EXPECT_EQ(ui.RadioGroup1->ItemIndex(), 0);
    EXPECT_TRUE(ui.SpinEdit1->isHidden());
    QTest::mouseClick(ui.RadioGroup1Item1, Qt::LeftButton);
    EXPECT_FALSE(ui.SpinEdit1->isHidden());

    // After "Close port" the field stays on show, greyed.
    ui.Button3->click();
    EXPECT_FALSE(ui.SpinEdit1->isHidden());
    EXPECT_FALSE(ui.SpinEdit1->isEnabled());
}

TEST_F(DeviceOnCom5, TabVisitsTheEnabledControlsInOrder) {
    window_.Timer1().stop();
    window_.Timer2().stop();
    ConfigRead = true;
    window_.ui().RadioGroup1->SetItemIndex(1);  // the delayed-start field is a tab stop too
    window_.ReFresh();
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));

    QStringList visited;
    for (int i = 0; i <= kTabOrder.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited << TabStopOf(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QStringList expected = kTabOrder;
    expected.removeAll("Button2");  // "Open port" is disabled while the port is open
    expected << "Button1"
             << "SpinEdit1";
    EXPECT_EQ(visited, expected);
}

}  // namespace
