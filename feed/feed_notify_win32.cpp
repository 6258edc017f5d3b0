// What the feeder tells the service manager on Windows (feed/service_status.h); there is no
// systemd watchdog, and a status line has no place to go but the log.
#include "feed/feed_notify.h"
#include "feed/service_status.h"

namespace {

std::function<void()> onRunning, onStopping;

}  // namespace

void SetServiceStatusHandlers(std::function<void()> running, std::function<void()> stopping) {
    onRunning = std::move(running);
    onStopping = std::move(stopping);
}

void NotifyReady(const std::string&) {
    if (onRunning) onRunning();
}

void NotifyStatus(const std::string&) {}

void NotifyWatchdog() {}

void NotifyStopping() {
    if (onStopping) onStopping();
}

std::optional<std::chrono::milliseconds> WatchdogPace() {
    return std::nullopt;
}
