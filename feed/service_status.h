// What the feeder tells the Windows service manager, through the service's own code (cli/
// service_win32.cpp): that it runs, once the first heartbeat went out (or the device has not
// been reached for a while: the service runs, and says it waits), and that it stops.
#pragma once

#include <functional>

// Called from the feeder's loop; none set outside a service.
void SetServiceStatusHandlers(std::function<void()> running, std::function<void()> stopping);
