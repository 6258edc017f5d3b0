// Which port a face without a window uses: the one that --device pins, or the scan from COM50 down
// as the window does it; and, when none opens, the one line that says why and the status for it.
//
//   ParsePinnedDevice  --device's value: COMn (1..255, through the port table) or an absolute
//                      device path; checked before anything opens
//   OpenChosenPort     open the pinned device, or scan; the link then holds the port
//   NoPortStatus       3, 4 or 5 for why no port opened
//   OpenOrFindHolder   open (the caller's way), or stop at a port another rizconfig holds and
//                      hand back its relay: the scan never goes on below such a port, and a
//                      rizconfig that holds it without listening yet (it has just opened it,
//                      or a heartbeat start holds it for its 0.1 s) is waited for
//   AcquirePort        the same with the pinned device or the scan; why not, and the status
//   PortLabel          "COM5", or the device path where the port has no number
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/port_report.h"
#include "link/relay_channel.h"

struct PinnedDevice {
    std::string path;
    int number = 0;  // its COM number, 0 for a path that is not in the port table
};

// Nothing when `text` names no device; `error` then says why.
std::optional<PinnedDevice> ParsePinnedDevice(std::string_view text, std::string& error);

// `stopAtFailed` may end the scan at a port that did not open (one that another rizconfig
// holds); a pinned device that did not open is shown to it too.
bool OpenChosenPort(const std::optional<PinnedDevice>& pinned,
                    const std::function<bool(const ScanAttempt&)>& stopAtFailed = {});

int NoPortStatus(NoPortCause cause);

// Opens the port, stopping the scan at a port for which `stopAt` says true; true when opened.
using PortOpener = std::function<bool(const std::function<bool(const ScanAttempt&)>& stopAt)>;

struct PortAcquisition {
    // Opened: this process holds the port. Held: another rizconfig holds it, and listens for
    // requests. Otherwise no port: `status` and `line` tell why.
    enum class Outcome { Opened, Held, NoPort } outcome = Outcome::NoPort;
    int status = 0;
    std::optional<RelayRequest> holder;  // Held: the holder's relay
    ScanAttempt port;                    // Opened, Held: the port
    std::string line;                    // NoPort: why, e.g. "COM5 (/dev/ttyACM4): busy (...)"
    bool opened() const { return outcome == Outcome::Opened; }
};
PortAcquisition OpenOrFindHolder(const PortOpener& open);
PortAcquisition AcquirePort(const std::optional<PinnedDevice>& pinned);

std::string PortLabel();
// The open port's device path as the user named it (the ports directory's link, the table's
// device, or the pinned path).
std::string PortPath();
