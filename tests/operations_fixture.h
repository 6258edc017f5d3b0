// For the tests of the exchanges: a shown configuration window that has opened the simulated
// device on COM5. The error boxes are answered, and steps run inside an exchange's waits, by
// the helpers in tests/support.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <string>
#include <vector>

#include "link/link.h"
#include "tests/support/error_box_catcher.h"
#include "tests/support/probe.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sim_port.h"
#include "ui_config_window.h"
#include "window/config_window.h"

class WindowOnDevice : public ::testing::Test {
protected:
    WindowOnDevice() { window.show(); }

    void SetUp() override { ASSERT_TRUE(PortOpen); }

    rizsim::SimDevice& device() { return sim.device(); }
    Ui::TForm5& ui() { return window.ui(); }
    std::vector<std::string> frames() const { return sim.frameTexts(); }
    bool received(const std::string& frame) const { return sim.received(frame); }

    // The configuration read that the window's first Timer1 tick runs, without its 2 s wait.
    void ReadConfiguration(const std::string& reply) {
        device().setConfigReply(reply);
        window.Timer1Timer();
    }

    SimPort sim;
    TForm5 window;  // made after the device is plugged in: its creation opens COM5
};
