#include "operations/port_choice.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "exit_statuses.h"
#include "link/link.h"
#include "link/port_table.h"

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
    if (!IsDevicePath(text)) {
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

namespace {

// A rizconfig that holds the port but does not listen yet, or no more, is waited for this long:
// a heartbeat start holds it for 0.1 s, a window or subcommand listens right after opening.
constexpr auto kHolderPatience = std::chrono::seconds(1);
constexpr auto kHolderRetry = std::chrono::milliseconds(10);

// Only a port that is there but did not open for us can be held: busy, or, for a user who may
// not use it, refused (the holder then says so rather than the scan going on below it).
std::optional<RelayRequest> ReachHolder(const ScanAttempt& attempt) {
    const OpenOutcome why = attempt.result.outcome;
    if (why != OpenOutcome::Busy && why != OpenOutcome::PermissionDenied) return std::nullopt;
    return ReachRelay(attempt.path);
}

}  // namespace

PortAcquisition OpenOrFindHolder(const PortOpener& open) {
    const auto patience = std::chrono::steady_clock::now() + kHolderPatience;
    bool lookedAgain = false;
    for (;;) {
        std::optional<RelayRequest> holder;
        bool holderNotListening = false;
        const bool opened = open([&](const ScanAttempt& attempt) {
            holder = ReachHolder(attempt);
            holderNotListening = !holder && HeldByRizconfig(attempt);
            return holder.has_value() || holderNotListening;
        });
        const auto& attempts = LastScanAttempts();
        const ScanAttempt port = attempts.empty() ? ScanAttempt{} : attempts.back();
        if (opened) return {PortAcquisition::Outcome::Opened, kExitDone, {}, port, {}};
        if (holder) return {PortAcquisition::Outcome::Held, kExitDone, std::move(holder), port, {}};
        // A holder that let go between the open and the look at who holds the port leaves no
        // one to name: the port is free by now, so one more try takes it. The scan went on
        // below that port, so it need not be the last one tried.
        const bool busyMet = std::any_of(attempts.begin(), attempts.end(), [](const auto& a) {
            return a.result.outcome == OpenOutcome::Busy;
        });
        if (!holderNotListening && !lookedAgain && busyMet) {
            lookedAgain = true;
            continue;
        }
        if (!holderNotListening || std::chrono::steady_clock::now() >= patience) {
            // Looking up who holds a busy port reads /proc: only a run without a port asks.
            const NoPortReason reason = WhyNoPortOpened(attempts);
            return {PortAcquisition::Outcome::NoPort,
                    NoPortStatus(reason.cause),
                    {},
                    port,
                    reason.line};
        }
        std::this_thread::sleep_for(kHolderRetry);
    }
}

PortAcquisition AcquirePort(const std::optional<PinnedDevice>& pinned) {
    return OpenOrFindHolder(
        [&pinned](const auto& stopAt) { return OpenChosenPort(pinned, stopAt); });
}

std::string PortLabel() {
    const auto& attempts = LastScanAttempts();
    const int number = attempts.empty() ? 0 : attempts.back().number;
    if (number > 0) return "COM" + std::to_string(number);
    return PortPath();
}

std::string PortPath() {
    const auto& attempts = LastScanAttempts();
    return attempts.empty() ? std::string() : attempts.back().path;
}
