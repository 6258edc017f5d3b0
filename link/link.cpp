#include "link/link.h"

#include <chrono>
#include <thread>

#include "link/port_table.h"

bool PortOpen = false;
// A descriptor of 0 is a valid one on Linux (stdin may be closed when a scheduler starts us),
// so "no handle" is -1 from the start.
int PortHandle = kInvalidHandle;
int PortNumber = 0;

namespace {

constexpr std::uint8_t kDrainChunk = 250;
constexpr int kDrainWholeUpTo = 251;  // a count of exactly 251 is read in one go
// A device that never stops sending must not hold the window, or its close, in a drain.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);
constexpr auto kWriteLimit = std::chrono::seconds(1);
constexpr auto kSentPoll = std::chrono::milliseconds(5);
// A device that has stopped taking bytes must not hold the release for long.
constexpr auto kReleaseSendLimit = std::chrono::milliseconds(500);

std::function<void()> eventPump;
std::vector<ScanAttempt> scanAttempts;
bool releasing = false;

}  // namespace

void SetEventPump(std::function<void()> pump) {
    eventPump = std::move(pump);
}

void PumpEvents() {
    if (eventPump) eventPump();
}

const std::vector<ScanAttempt>& LastScanAttempts() {
    return scanAttempts;
}

bool TryOpenComPort(int n) {
    ScanAttempt attempt{n, ComPortPath(n), {}};
    attempt.result = OpenSerialDevice(attempt.path);
    PortHandle = attempt.result.fd;
    scanAttempts.push_back(attempt);
    if (PortHandle == kInvalidHandle) {
        PortOpen = false;
        return false;
    }
    return true;
}

void OpenFirstComPort(int& portNumber,
                      const std::function<bool(const ScanAttempt&)>& stopAtFailed) {
    scanAttempts.clear();
    for (int n = portNumber; n >= kLowestPortNumber; --n) {
        if (TryOpenComPort(n)) {
            portNumber = n;
            PortOpen = true;
            return;
        }
        if (stopAtFailed && stopAtFailed(scanAttempts.back())) break;
    }
    PortOpen = false;
}

bool OpenPinnedPort(const std::string& path, int number) {
    scanAttempts.clear();
    ScanAttempt attempt{number, path, OpenSerialDevice(path)};
    PortHandle = attempt.result.fd;
    scanAttempts.push_back(attempt);
    PortOpen = PortHandle != kInvalidHandle;
    PortNumber = number;
    return PortOpen;
}

bool WritePort(const void* bytes, std::uint8_t count) {
    if (!PortOpen) return false;
    return WriteAll(PortHandle, bytes, count, kWriteLimit);
}

std::size_t ReadPort(void* buffer, std::uint8_t count) {
    if (!PortOpen) return 0;
    return ReadWaiting(PortHandle, buffer, count);
}

int BytesWaiting() {
    if (!PortOpen) return 0;
    return CountWaiting(PortHandle);
}

bool WaitUntilSent(std::chrono::milliseconds limit, bool pumpEvents) {
    if (!PortOpen) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (CountUnsent(PortHandle) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (pumpEvents) PumpEvents();
        std::this_thread::sleep_for(kSentPoll);
    }
    return true;
}

void DrainInput() {
    if (!PortOpen) return;
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    std::uint8_t scratch[kDrainWholeUpTo];
    int count = 0;
    do {
        count = BytesWaiting();
        if (count > kDrainWholeUpTo) count = kDrainChunk;
        if (count != 0) ReadPort(scratch, static_cast<std::uint8_t>(count));
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (count != 0 && std::chrono::steady_clock::now() < deadline);
}

bool PortGone() {
    return PortOpen && HungUp(PortHandle);
}

void ReleasePort() {
    // The drain pumps events, and a handler run by that pump may ask for a release too: the
    // outer one finishes the job, so the descriptor is closed once.
    if (!PortOpen || releasing) return;
    releasing = true;
    DrainInput();
    // What was written last (a command just before "Close port") goes out before the close,
    // which drops what the device has not taken by then.
    WaitUntilSent(kReleaseSendLimit, false);
    PortOpen = false;
    if (PortHandle != kInvalidHandle) CloseSerialDevice(PortHandle);
    releasing = false;
}
