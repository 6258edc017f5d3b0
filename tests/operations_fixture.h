// For the tests of the exchanges: a shown configuration window that has opened the simulated
// device on COM5, and two helpers that act from inside the exchanges' own event pumps: one
// that answers the error box as a user would, one that runs a step while an exchange waits.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "tests/qt_printers.h"
#include "tests/support/sim_port.h"
#include "ui_config_window.h"
#include "window/config_window.h"

inline constexpr const char* kHealthyConfigReply = "W060$R005$D010$M1\n\r";
inline constexpr const char* kCycleQuery = "M?\n\r";

// Each error box that opens, as the user saw it, then closed with its OK button.
class ErrorBoxCatcher {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    ErrorBoxCatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                box->done(0);
            }
        });
        timer_.start();
    }

    const std::vector<Box>& boxes() const { return boxes_; }

private:
    QTimer timer_;
    std::vector<Box> boxes_;
};

// Runs `step` every millisecond of event handling, including the pumps inside an exchange's
// waits, until it returns true.
class Probe {
public:
    explicit Probe(std::function<bool()> step) : step_(std::move(step)) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (step_()) timer_.stop();
        });
        timer_.start();
    }

private:
    std::function<bool()> step_;
    QTimer timer_;
};

class WindowOnDevice : public ::testing::Test {
protected:
    WindowOnDevice() { window.show(); }

    void SetUp() override { ASSERT_TRUE(PortOpen); }

    rizsim::SimDevice& device() { return sim.device(); }
    Ui::TForm5& ui() { return window.ui(); }
    std::vector<std::string> frames() const { return sim.frameTexts(); }
    bool received(const std::string& frame) const {
        const auto all = sim.frameTexts();
        return std::find(all.begin(), all.end(), frame) != all.end();
    }

    // The configuration read that the window's first Timer1 tick runs, without its 2 s wait.
    void ReadConfiguration(const std::string& reply) {
        device().setConfigReply(reply);
        window.Timer1Timer();
    }

    SimPort sim;
    TForm5 window;  // made after the device is plugged in: its creation opens COM5
};
