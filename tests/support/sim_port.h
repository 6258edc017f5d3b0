// Test support: the simulated watchdog on a pseudo-terminal, linked as COM<n> in a temporary
// ports directory that the link's port table points at, and a clean link and window state
// around every test.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sim/sim_device.h"

// Handles window events until the condition holds or the limit passes; the limits are
// generous because they only bound a failing test.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// A temporary ports directory that the link scans instead of the machine's serial ports.
class PortsDirectory {
public:
    PortsDirectory();
    ~PortsDirectory();
    PortsDirectory(const PortsDirectory&) = delete;
    PortsDirectory& operator=(const PortsDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string comPath(int n) const { return path_ + "/COM" + std::to_string(n); }

private:
    std::string path_;
};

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

private:
    PortsDirectory ports_;
    int comNumber_;
    std::unique_ptr<rizsim::SimDevice> device_;
};
