#include "feed/feed_notify.h"

#include <systemd/sd-daemon.h>

void NotifyReady(const std::string& status) {
    ::sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void NotifyStatus(const std::string& status) {
    ::sd_notify(0, ("STATUS=" + status).c_str());
}

void NotifyWatchdog() {
    ::sd_notify(0, "WATCHDOG=1");
}

void NotifyStopping() {
    ::sd_notify(0, "STOPPING=1");
}

std::optional<std::chrono::milliseconds> WatchdogPace() {
    std::uint64_t usec = 0;
    if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
    return std::chrono::milliseconds(std::max<std::uint64_t>(usec / 2000, 1));
}
