// The options every mode of rizconfig shares, checked before anything opens: --ports must be a
// directory, and --device must name a port (COMn or an absolute path).
#pragma once

#include <optional>
#include <string>

#include "operations/port_choice.h"

// Points the port table at --ports and resolves --device into `pinned`: kExitDone, or status 2
// with its line on stderr.
int ApplyCommonOptions(const std::optional<std::string>& portsDirectory,
                       const std::optional<std::string>& device,
                       std::optional<PinnedDevice>& pinned);
