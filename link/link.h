// The one serial link of the process: its state and the byte operations that every exchange
// with the device uses. Every operation tests PortOpen first and does nothing without a port.
//
//   OpenFirstComPort  scan COM<PortNumber> down to COM2 and keep the first port that opens;
//                     the caller may stop it at a port that did not open
//   OpenPinnedPort    open one named device instead of scanning (kept as a one-port scan)
//   WritePort         write bytes (gives up after a second rather than hold the window)
//   ReadPort          read bytes already waiting
//   BytesWaiting      count received bytes waiting; 0 when the device is gone
//   WaitUntilSent     wait, within a limit, until the device has taken every byte written
//   DrainInput        read and drop everything waiting, in chunks, pumping events between them
//   ReleasePort       drain, let the last bytes go out (bounded), then close; safe against a
//                     second release started by that pump
//   PortGone          the open port's device has gone away (unplugged); the port stays open
//                     until released
//
// Nothing here knows the device's frames (see frames.h) or any window: the window installs
// the event pump that the drain calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/serial_port.h"

inline constexpr int kInvalidHandle = -1;
inline constexpr int kScanStartNumber = 50;
inline constexpr int kLowestPortNumber = 2;

extern bool PortOpen;
extern int PortHandle;  // descriptor of the last open attempt; kInvalidHandle after a failed one
extern int PortNumber;  // in: highest number to try; out: the number that opened

// One open attempt of a scan, kept for the port diagnostics.
struct ScanAttempt {
    int number = 0;
    std::string path;
    OpenAttempt result;
};

bool TryOpenComPort(int n);
// `stopAtFailed`, when given, may end the scan at a port that did not open (one that another
// rizconfig holds): the link stays closed, and that attempt is the last one kept.
void OpenFirstComPort(int& portNumber,
                      const std::function<bool(const ScanAttempt&)>& stopAtFailed = {});
// Opens `path` as the port numbered `number` (0 when it has no COM number), recording it as
// the last scan's only attempt, so the diagnostics tell why it did not open.
bool OpenPinnedPort(const std::string& path, int number);
// True when every byte went out (false too with no port open).
bool WritePort(const void* bytes, std::uint8_t count);
// The number of bytes read.
std::size_t ReadPort(void* buffer, std::uint8_t count);
int BytesWaiting();
// True once the driver's output queue is empty; false when it still holds bytes after `limit`.
// Polls every few milliseconds, pumping events between polls when asked.
bool WaitUntilSent(std::chrono::milliseconds limit, bool pumpEvents);
void DrainInput();
void ReleasePort();
bool PortGone();

// The attempts of the last scan, highest number first.
const std::vector<ScanAttempt>& LastScanAttempts();

// The step that handles pending window events; the drain calls it between chunks.
void SetEventPump(std::function<void()> pump);
void PumpEvents();
