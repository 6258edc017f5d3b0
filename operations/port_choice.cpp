#include "operations/port_choice.h"

#include <charconv>

#include "exit_statuses.h"
#include "link/link.h"
#include "link/port_table.h"
#include "operations/heartbeat_start.h"

namespace {

constexpr int kHighestComNumber = 255;

bool StartsWithCom(std::string_view text) {
    if (text.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if ((text[i] & ~0x20) != "COM"[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<PinnedDevice> ParsePinnedDevice(std::string_view text, std::string& error) {
    if (StartsWithCom(text)) {
        const std::string_view digits = text.substr(3);
        int number = 0;
        const auto [end, failure] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size() ||
            number < 1 || number > kHighestComNumber) {
            error = "--device: '" + std::string(text) + "' is not a port from COM1 to COM255";
            return std::nullopt;
        }
        // Without --ports the table has devices for COM1..COM50 only.
        const std::string path = ComPortPath(number);
        if (path.empty()) {
            error = "--device: " + std::string(text) +
                    " is not in the port table (COM1 to COM50; --ports DIR for others)";
            return std::nullopt;
        }
        return PinnedDevice{path, number};
    }
    if (text.empty() || text.front() != '/') {
        error = "--device: '" + std::string(text) +
                "' is neither COMn nor an absolute device path (such as /dev/serial/by-id/...)";
        return std::nullopt;
    }
    const std::string path(text);
    return PinnedDevice{path, ComNumberOf(path)};
}

bool OpenChosenPort(const std::optional<PinnedDevice>& pinned,
                    const std::function<bool(const ScanAttempt&)>& stopAtFailed) {
    if (pinned) {
        const bool opened = OpenPinnedPort(pinned->path, pinned->number);
        if (!opened && stopAtFailed) stopAtFailed(LastScanAttempts().back());
        return opened;
    }
    PortNumber = kScanStartNumber;
    OpenFirstComPort(PortNumber, stopAtFailed);
    return PortOpen;
}

int NoPortStatus(NoPortCause cause) {
    switch (cause) {
        case NoPortCause::PermissionDenied:
            return kExitPermissionDenied;
        case NoPortCause::Busy:
            return kExitBusy;
        case NoPortCause::NoDevice:
            break;
    }
    return kExitNoDevice;
}

PortAcquisition AcquirePort(const std::optional<PinnedDevice>& pinned, bool findHolder) {
    std::optional<RelayRequest> holder;
    if (OpenChosenPort(
            pinned, findHolder ? StopAtHolder(holder) : std::function<bool(const ScanAttempt&)>{}))
        return {PortAcquisition::Outcome::Opened, kExitDone, {}, {}};
    if (holder) return {PortAcquisition::Outcome::Held, kExitDone, std::move(holder), {}};
    // Looking up who holds a busy port reads /proc: only a run that ends without a port asks.
    const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
    return {PortAcquisition::Outcome::NoPort, NoPortStatus(reason.cause), {}, reason.line};
}

std::string PortLabel() {
    if (PortNumber > 0) return "COM" + std::to_string(PortNumber);
    return PortPath();
}

std::string PortPath() {
    const auto& attempts = LastScanAttempts();
    return attempts.empty() ? std::string() : attempts.back().path;
}
