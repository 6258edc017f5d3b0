// The window's building blocks on their own: the spin field's rules for values, typing, focus
// and stepping; the radio group's item index and when it raises its click; the standard error
// box and the wrapper that shows it when a handler fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <stdexcept>
#include <vector>

#include "tests/support/error_box_catcher.h"
#include "tests/support/qt_printers.h"
#include "window/error_box.h"
#include "window/radio_group.h"
#include "window/spin_field.h"

namespace {

// ---- Spin field ---------------------------------------------------------------------------

// A shown window holding a spin field and a button to move the focus to.
class SpinFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.resize(200, 80);
        button_.move(0, 40);
        host_.show();
        host_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
    }

    QLineEdit* Text() { return field_.findChild<QLineEdit*>(); }

    // Puts text in as a paste would: unfiltered.
    void Paste(const QString& text) { Text()->setText(text); }

    QWidget host_;
    SpinField field_{&host_};
    QPushButton button_{"other", &host_};
};

TEST_F(SpinFieldTest, ProgramSetValuesAreClampedToTheRange) {
    const std::vector<std::pair<int, int>> cases = {{60, 60}, {1, 1},     {254, 254}, {0, 1},
                                                    {-5, 1},  {255, 254}, {1000, 254}};
    for (const auto& [set, shown] : cases) {
        field_.SetValue(set);
        EXPECT_EQ(field_.Value(), shown) << "set " << set;
        EXPECT_EQ(Text()->text(), QString::number(shown)) << "set " << set;
    }
}

TEST_F(SpinFieldTest, ReadingGivesTheTextsNumberUnclampedOrOne) {
    const std::vector<std::pair<QString, int>> cases = {{"42", 42}, {"999", 999}, {"0", 0},
                                                        {"-5", -5}, {"+7", 7},    {"abc", 1},
                                                        {"", 1},    {"12abc", 1}, {"1.5", 1}};
    for (const auto& [text, read] : cases) {
        Paste(text);
        EXPECT_EQ(field_.Value(), read) << text.toStdString();
    }
}

TEST_F(SpinFieldTest, TypingTakesOnlyDigitsSignsAndTheDecimalSeparator) {
    const QString decimal = field_.locale().decimalPoint();
    const std::vector<std::pair<QString, QString>> cases = {
        {"42", "42"},   {"4a2", "42"}, {"x", "1"},
        {"-3", "-3"},   {"+5", "+5"},  {"1" + decimal + "5", "1" + decimal + "5"},
        {"a1 b2", "12"}};
    for (const auto& [typed, shown] : cases) {
        field_.SetValue(1);
        field_.setFocus();
        QTest::keyClick(&field_, Qt::Key_A, Qt::ControlModifier);  // select all: a control key
        QTest::keyClicks(&field_, typed);
        EXPECT_EQ(Text()->text(), shown) << "typed " << typed.toStdString();
    }
}

// The sign keys as a keyboard sends them: on the main block ("+" with Shift on most layouts)
// and on the keypad. A typed sign stays; leaving the field then clamps what it makes.
TEST_F(SpinFieldTest, SignKeysAreTypedAndLeavingClampsTheSignedNumber) {
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    const Key minus{Qt::Key_Minus, Qt::NoModifier, "-"};
    const Key plus{Qt::Key_Plus, Qt::ShiftModifier, "+"};
    const Key padMinus{Qt::Key_Minus, Qt::KeypadModifier, "-"};
    const Key padPlus{Qt::Key_Plus, Qt::KeypadModifier, "+"};
    const Key five{Qt::Key_5, Qt::NoModifier, "5"};
    const Key padFive{Qt::Key_5, Qt::KeypadModifier, "5"};
    const Key zero{Qt::Key_0, Qt::NoModifier, "0"};
    struct Case {
        std::vector<Key> keys;
        QString typed;  // the text right after typing
        int read;       // the value read before leaving
        QString left;   // the text once the focus has gone
    };
    const std::vector<Case> cases = {
        {{minus, five}, "-5", -5, "1"}, {{padMinus, padFive}, "-5", -5, "1"},
        {{plus, five}, "+5", 5, "+5"},  {{padPlus, five, zero, zero}, "+500", 500, "254"},
        {{minus}, "-", 1, "-"},         {{five, minus}, "5-", 1, "5-"},
    };
    for (const Case& c : cases) {
        field_.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return field_.hasFocus(); }));
        Paste("");
        for (const Key& k : c.keys) {
            QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
            QApplication::sendEvent(&field_, &press);
            QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
            QApplication::sendEvent(&field_, &release);
        }
        EXPECT_EQ(Text()->text(), c.typed) << c.typed.toStdString();
        EXPECT_EQ(field_.Value(), c.read) << c.typed.toStdString();
        QTest::keyClick(&field_, Qt::Key_Tab);
        EXPECT_FALSE(field_.hasFocus()) << c.typed.toStdString();
        EXPECT_EQ(Text()->text(), c.left) << c.typed.toStdString();
    }
}

TEST_F(SpinFieldTest, EnterIsRefused) {
    Paste("999");
    QSignalSpy finished(&field_, &QAbstractSpinBox::editingFinished);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, "\r");
        QApplication::sendEvent(&field_, &press);
        EXPECT_TRUE(press.isAccepted());  // taken here, so no default button sees it
    }
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(Text()->text(), "999");
}

TEST_F(SpinFieldTest, LeavingTheFieldClampsNumbersAndLeavesOtherTextAlone) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"999", "254"}, {"0", "1"}, {"-5", "1"}, {"77", "77"}, {"abc", "abc"}};
    for (const auto& [text, left] : cases) {
        field_.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return field_.hasFocus(); }));
        Paste(text);
        // A click on a button takes the focus first: its handler reads the clamped value.
        int readInHandler = 0;
        auto connection = QObject::connect(&button_, &QPushButton::clicked,
                                           [&] { readInHandler = field_.Value(); });
        QTest::mouseClick(&button_, Qt::LeftButton);
        QObject::disconnect(connection);
        EXPECT_TRUE(button_.hasFocus());
        EXPECT_EQ(Text()->text(), left) << text.toStdString();
        EXPECT_EQ(readInHandler, field_.Value()) << text.toStdString();
    }
}

TEST_F(SpinFieldTest, UpAndDownKeysStepFromTheValueReadAndStopAtTheBounds) {
    struct Case {
        QString text;
        Qt::Key key;
        int presses;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"5", Qt::Key_Up, 1, "6"},   {"5", Qt::Key_Down, 1, "4"},   {"253", Qt::Key_Up, 3, "254"},
        {"2", Qt::Key_Down, 3, "1"}, {"999", Qt::Key_Up, 1, "254"}, {"0", Qt::Key_Down, 1, "1"},
        {"abc", Qt::Key_Up, 1, "2"},
    };
    field_.setFocus();
    for (const Case& c : cases) {
        Paste(c.text);
        for (int i = 0; i < c.presses; ++i)
            QTest::keyClick(&field_, c.key);
        EXPECT_EQ(Text()->text(), c.shown) << c.text.toStdString() << " x" << c.presses;
    }
}

// A step is exactly 1, whatever modifier is held: Ctrl does not make it 10, and PageUp and
// PageDown are no steps at all.
TEST_F(SpinFieldTest, EveryStepIsOneAndPageKeysAreNoSteps) {
    struct Case {
        const char* what;
        std::function<void(SpinField&)> act;
        QString shown;
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [=](SpinField& field) { QTest::keyClick(&field, k, modifiers); };
    };
    const auto wheel = [](int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [=](SpinField& field) {
            const QPointF at(field.width() / 2.0, field.height() / 2.0);
            QWheelEvent event(at, field.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&field, &event);
        };
    };
    // The arrow buttons lie at the right edge, the up arrow in the upper half.
    const auto arrow = [](bool up, Qt::KeyboardModifiers modifiers) {
        return [=](SpinField& field) {
            const QPoint at(field.width() - 5, up ? field.height() / 4 : field.height() * 3 / 4);
            QTest::mouseClick(&field, Qt::LeftButton, modifiers, at);
        };
    };
    const std::vector<Case> cases = {
        {"PageUp", key(Qt::Key_PageUp), "100"},
        {"PageDown", key(Qt::Key_PageDown), "100"},
        {"Ctrl+PageUp", key(Qt::Key_PageUp, Qt::ControlModifier), "100"},
        {"Ctrl+Up", key(Qt::Key_Up, Qt::ControlModifier), "101"},
        {"Ctrl+Down", key(Qt::Key_Down, Qt::ControlModifier), "99"},
        {"Shift+Up", key(Qt::Key_Up, Qt::ShiftModifier), "101"},
        {"wheel up", wheel(1), "101"},
        {"wheel down two notches", wheel(-2), "98"},
        {"Ctrl+wheel up", wheel(1, Qt::ControlModifier), "101"},
        {"Ctrl+wheel down", wheel(-1, Qt::ControlModifier), "99"},
        {"Ctrl+click on the up arrow", arrow(true, Qt::ControlModifier), "101"},
        {"Ctrl+click on the down arrow", arrow(false, Qt::ControlModifier), "99"},
    };
    for (const Case& c : cases) {
        field_.setFocus();
        Paste("100");
        c.act(field_);
        EXPECT_EQ(Text()->text(), c.shown) << c.what;
    }
}

// ---- Radio group --------------------------------------------------------------------------

TEST(RadioGroupTest, RaisesItsClickOnlyForANewSelection) {
    QWidget host;
    RadioGroup group(&host);
    group.resize(150, 100);
    std::vector<QRadioButton*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(new QRadioButton(QString("item %1").arg(i), &group));
        items.back()->move(5, 20 + 25 * i);
    }
    group.AdoptItems();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicks(&group, &RadioGroup::itemClicked);

    struct Step {
        const char* what;
        int select;  // the index the program sets, or the item the user clicks
        bool byUser;
        int index;    // the index afterwards
        bool raised;  // the click event ran
    };
    const Step steps[] = {
        {"clearing nothing", -1, false, -1, false},
        {"first selection", 0, false, 0, true},
        {"same again", 0, false, 0, false},
        {"another", 2, false, 2, true},
        {"above the last, already last", 7, false, 2, false},
        {"clearing", -1, false, -1, false},
        {"above the last, from none", 9, false, 2, true},
        {"lower", 1, false, 1, true},
        {"user click", 0, true, 0, true},
    };
    for (const Step& step : steps) {
        const int before = static_cast<int>(clicks.count());
        if (step.byUser) {
            QTest::mouseClick(items[step.select], Qt::LeftButton);
        } else {
            group.SetItemIndex(step.select);
        }
        EXPECT_EQ(group.ItemIndex(), step.index) << step.what;
        EXPECT_EQ(clicks.count() - before, step.raised ? 1 : 0) << step.what;
        int checked = 0;
        for (QRadioButton* item : items)
            checked += item->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, step.index < 0 ? 0 : 1) << step.what;
    }
}

// ---- Standard error box -------------------------------------------------------------------

TEST(ErrorBoxTest, TitleIsTheExecutablesNameCutAtTheFirstDot) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"/usr/bin/rizconfig", "rizconfig"},
        {"/x/MyTool.Bin.exe", "Mytool"},
        {"RIZ", "Riz"},
        {"./build/rizconfig.", "rizconfig"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(ApplicationTitle(path), title) << path.toStdString();
}

TEST(ErrorBoxTest, FullStopIsAddedAfterCharactersAboveIt) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"abc", "abc."}, {"", ""},      {"ends.", "ends."},   {"x!", "x!"},
        {"a-", "a-"},    {"12", "12."}, {"quote'", "quote'"}, {"path/", "path/."},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(WithFullStop(message), shown) << message.toStdString();
}

TEST(ErrorBoxTest, AFailingHandlerShowsTheCriticalBoxAndTheLoopGoesOn) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The box runs its own event loop; the catcher looks for it from there and closes it.
    ErrorBoxCatcher catcher;
    RunHandler(&window, [] { throw std::runtime_error("'' is not a valid integer value"); });

    ASSERT_EQ(catcher.boxes().size(), 1u);
    const ErrorBoxCatcher::Box& seen = catcher.boxes().front();
    EXPECT_EQ(seen.title, "window_test");  // this test program's name, first letter kept
    EXPECT_EQ(seen.text, "'' is not a valid integer value.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.parent, &window);

    // A handler that does not fail shows nothing.
    bool ran = false;
    RunHandler(&window, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
