// For the tests of a misbehaving device: a flat memory use, a device that pulls its own cable
// at a chosen frame, and a shown window on the simulated device with its error boxes answered.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/link.h"
#include "sim/sim_device.h"
#include "tests/support/error_box_catcher.h"
#include "tests/support/probe.h"
#include "tests/support/process_usage.h"
#include "tests/support/sim_port.h"
#include "ui_config_window.h"
#include "window/config_window.h"

namespace fault {

using namespace std::chrono_literals;

// Resident memory grew by less than `boundKiB` since `beforeKiB` was taken.
inline void ExpectFlatMemory(long beforeKiB, long boundKiB) {
    const long grown = ResidentKiB() - beforeKiB;
    if (kMemoryMeasurable) {
        EXPECT_LT(grown, boundKiB) << "resident memory grew by " << grown << " KiB";
    }
}

// Handles window events for a while, as an idle user's event loop would.
inline void PumpFor(std::chrono::milliseconds span) {
    WaitFor([] { return false; }, span);
}

// The device pulls its own cable as soon as it receives a frame that `match` picks, from its
// own thread, so the tool is caught in the middle of what it was doing.
inline void UnplugOnFrame(rizsim::SimDevice& device,
                          std::function<bool(const std::string&)> match) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    rizsim::Observer observer;
    observer.onFrame = [&device, match, done](const rizsim::ReceivedFrame& frame) {
        if (!done->load() && match(frame.bytes)) {
            done->store(true);
            device.unplug();
        }
    };
    device.setObserver(observer);
}

// A shown configuration window on the simulated device at COM5, with error boxes answered.
// The configuration read comes 2 s after each opening; nothing in these tests depends on that
// wait, so the scene makes it short.
struct Scene {
    static constexpr int kQuickConfigMs = 100;

    explicit Scene(rizsim::Fault fault = rizsim::Fault::None) {
        // Before the configuration query goes out.
        sim.device().setFault(fault);
        window.Timer1().setInterval(kQuickConfigMs);
        window.show();
    }
    rizsim::SimDevice& device() { return sim.device(); }
    Ui::TForm5& ui() { return window.ui(); }
    bool ConfigurationRead() { return ConfigRead && ui().Button5->isEnabled(); }

    SimPort sim;
    ErrorBoxCatcher errorBoxes;
    TForm5 window;  // made after the device is plugged in: its creation opens COM5
};

}  // namespace fault
