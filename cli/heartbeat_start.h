// The heartbeat start ("/ALIVE") as it ends where no window is shown, for rizconfig and for the
// window program whose display cannot be reached: a scheduler learns from the status, and from
// one line on stderr, whether its heartbeat went out and if not, why.
//
//   SendHeartbeatStart   open the pinned device or scan, then write the heartbeat, or have the
//                        rizconfig that holds the port write it; its status, with the line when
//                        it did not go out; nothing when no port opened and no holder was found
//   ReportNoPort         why no port opened, on one line, and the status (3, 4 or 5) that tells it
//   HeartbeatStartWithoutWindow  the two in turn
#pragma once

#include <optional>

#include "operations/port_choice.h"

std::optional<int> SendHeartbeatStart(const std::optional<PinnedDevice>& pinned);
int ReportNoPort();
int HeartbeatStartWithoutWindow();
