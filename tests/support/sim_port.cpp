/*
 * Plugs a simulated device into its own ports directory and puts the globals of link and window
 * back between tests. The members' order matters: the directory exists before the device is
 * plugged in, and outlives it.
 */
#include "tests/support/sim_port.h"

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <stdexcept>

#include "link/link.h"
#include "link/port_table.h"
#include "window/config_window.h"

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

void ResetProcessState() {
    // Released first, while the globals still describe the open port.
    ReleasePort();
    PortOpen = false;
    PortHandle = kInvalidHandle;
    PortNumber = 0;
    ConfigRead = false;
    CycleState = 0;
    SetEventPump(nullptr);
}

SimPort::SimPort(int comNumber, rizsim::Settings settings)
    : comNumber_(comNumber), device_(std::make_unique<rizsim::SimDevice>(settings)) {
    // After a throw here ~SimPort does not run; only the members are destroyed.
    if (!device_->plug(ports_.path(), comNumber)) throw std::runtime_error("sim plug failed");
}

SimPort::~SimPort() {
    ResetProcessState();
    device_.reset();
}

std::vector<std::string> SimPort::frameTexts() const {
    std::vector<std::string> texts;
    for (const auto& frame : device_->frames())
        texts.push_back(frame.bytes);
    return texts;
}

bool SimPort::received(const std::string& frame) const {
    // Compares whole frames: "M?" alone does not match "M?\n\r".
    const auto texts = frameTexts();
    return std::find(texts.begin(), texts.end(), frame) != texts.end();
}
