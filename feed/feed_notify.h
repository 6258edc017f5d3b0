// What the feeder tells systemd, through libsystemd's sd_notify (nothing without
// NOTIFY_SOCKET): READY=1 once, STATUS= when it changes, WATCHDOG=1 from the loop at half the
// unit's WatchdogSec.
#pragma once

#include <chrono>
#include <optional>
#include <string>

void NotifyReady(const std::string& status);
void NotifyStatus(const std::string& status);
void NotifyWatchdog();
void NotifyStopping();
// How often WATCHDOG=1 must come, when the unit asks for it (half its WatchdogSec).
std::optional<std::chrono::milliseconds> WatchdogPace();
