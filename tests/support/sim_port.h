// Test support: the simulated watchdog on a pseudo-terminal, linked as COM<n> in a temporary
// ports directory that the link's port table points at, and a clean link and window state
// around every test.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "tests/support/ports_directory.h"

// The frames the tests look for and the device's healthy configuration reply, written out
// here rather than taken from link/frames.h, so that a fault there shows.
inline constexpr const char* kConfigQuery = "C?\n\r";
inline constexpr const char* kCycleQuery = "M?\n\r";
inline constexpr const char* kHealthyConfigReply = "W060$R005$D010$M1\n\r";

// Handles window events until the condition holds or the limit passes; the limits are
// generous because they only bound a failing test.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// Resets what the process keeps between tests: the link (released), the flags the window
// keeps, the ports directory.
void ResetProcessState();

// One simulated device plugged in as COM<n> of its own ports directory.
class SimPort {
public:
    explicit SimPort(int comNumber = 5, rizsim::Settings settings = {});
    ~SimPort();

    rizsim::SimDevice& device() { return *device_; }
    const PortsDirectory& ports() const { return ports_; }
    int comNumber() const { return comNumber_; }

    // Every frame the device has received so far, as text.
    std::vector<std::string> frameTexts() const;
    // Whether the device has received `frame` so far.
    bool received(const std::string& frame) const;

private:
    PortsDirectory ports_;
    int comNumber_;
    std::unique_ptr<rizsim::SimDevice> device_;
};
