// For the tests of a misbehaving device: what the process costs (CPU time, resident memory,
// open descriptors), an error box that is answered as a user would, a device that pulls its
// own cable at a chosen frame, and the built programs run as a scheduler would run them.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "sim/sim_device.h"
#include "tests/support/sim_port.h"
#include "ui_config_window.h"
#include "window/config_window.h"

namespace fault {

using namespace std::chrono_literals;

inline constexpr const char* kConfigQuery = "C?\n\r";
inline constexpr const char* kCycleQuery = "M?\n\r";
inline constexpr const char* kHealthyConfigReply = "W060$R005$D010$M1\n\r";

// User and system CPU time of this process, all threads.
inline std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return t.tv_sec * 1'000'000LL + t.tv_usec; };
    return std::chrono::microseconds(us(usage.ru_utime) + us(usage.ru_stime));
}

// Resident memory of this process in KiB.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

inline std::vector<std::string> OpenDescriptorTargets() {
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone;
        targets.push_back(std::filesystem::read_symlink(entry.path(), gone).string());
    }
    return targets;
}

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows under it by
// design: the memory bounds hold for ordinary builds only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// Resident memory grew by less than `boundKiB` since `beforeKiB` was taken.
inline void ExpectFlatMemory(long beforeKiB, long boundKiB) {
    const long grown = ResidentKiB() - beforeKiB;
    if (kMemoryMeasurable) {
        EXPECT_LT(grown, boundKiB) << "resident memory grew by " << grown << " KiB";
    }
}

inline int OpenDescriptorCount() {
    return static_cast<int>(OpenDescriptorTargets().size());
}

// How many descriptors of this process are open on `path` (such as a pseudo-terminal slave,
// which the simulated device in this process holds open too while it is plugged in).
inline int DescriptorsOn(const std::string& path) {
    int count = 0;
    for (const auto& target : OpenDescriptorTargets())
        count += target == path;
    return count;
}

// Handles window events for a while, as an idle user's event loop would.
inline void PumpFor(std::chrono::milliseconds span) {
    WaitFor([] { return false; }, span);
}

// Each error box that opens is noted and closed with its OK button, as a user would.
class ErrorBoxes {
public:
    ErrorBoxes() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts_.push_back(box->text());
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }

    const std::vector<QString>& texts() const { return texts_; }

private:
    QTimer timer_;
    std::vector<QString> texts_;
};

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

inline bool Received(const SimPort& sim, const std::string& frame) {
    for (const auto& text : sim.frameTexts()) {
        if (text == frame) return true;
    }
    return false;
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
    ErrorBoxes boxes;
    TForm5 window;  // made after the device is plugged in: its creation opens COM5
};

// A built program started with a given environment; killed, if still running, on destruction.
class ChildProgram {
public:
    // `unset` names environment variables the child does not get; `set` adds NAME=VALUE ones.
    ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
                 const std::vector<std::string>& set = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end until `limit` (then kills it); the exit status, or -1 when it was
    // killed because it had not ended.
    int WaitForExit(std::chrono::milliseconds limit);
    bool Running();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace fault
