#include "feed/feed_notify.h"

#include <dlfcn.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// libsystemd's own sd_notify and sd_watchdog_enabled, loaded when the feeder first speaks to
// systemd, and only where systemd listens (it sets NOTIFY_SOCKET, or WATCHDOG_USEC). Every other
// run of rizconfig (a scheduler's heartbeat start above all) would otherwise pay for loading it
// and the libraries it brings, a few milliseconds and megabytes each time.
struct Systemd {
    decltype(&::sd_notify) notify = nullptr;
    decltype(&::sd_watchdog_enabled) watchdogEnabled = nullptr;
};

const Systemd* Library() {
    static const Systemd* const loaded = []() -> const Systemd* {
        if (!std::getenv("NOTIFY_SOCKET") && !std::getenv("WATCHDOG_USEC")) return nullptr;
        void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static Systemd systemd;
        systemd.notify = reinterpret_cast<decltype(&::sd_notify)>(::dlsym(handle, "sd_notify"));
        systemd.watchdogEnabled = reinterpret_cast<decltype(&::sd_watchdog_enabled)>(
            ::dlsym(handle, "sd_watchdog_enabled"));
        if (!systemd.notify || !systemd.watchdogEnabled) return nullptr;
        return &systemd;
    }();
    return loaded;
}

void Notify(const std::string& message) {
    if (const Systemd* systemd = Library()) systemd->notify(0, message.c_str());
}

}  // namespace

void NotifyReady(const std::string& status) {
    Notify("READY=1\nSTATUS=" + status);
}

void NotifyStatus(const std::string& status) {
    Notify("STATUS=" + status);
}

void NotifyWatchdog() {
    Notify("WATCHDOG=1");
}

void NotifyStopping() {
    Notify("STOPPING=1");
}

std::optional<std::chrono::milliseconds> WatchdogPace() {
    const Systemd* systemd = Library();
    std::uint64_t usec = 0;
    if (!systemd || systemd->watchdogEnabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
    return std::chrono::milliseconds(std::max<std::uint64_t>(usec / 2000, 1));
}
