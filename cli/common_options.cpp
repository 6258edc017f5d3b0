/*
 * Settles the options in a fixed order: platform and directory checks for --ports, then the port
 * table, and last --device, so a --device that does not parse returns with the port table already
 * pointed elsewhere.
 */
#include "cli/common_options.h"

#include <sys/stat.h>

#include "cli/usage.h"
#include "exit_statuses.h"
#include "link/port_table.h"

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int ApplyCommonOptions(const std::optional<std::string>& portsDirectory,
                       const std::optional<std::string>& device,
                       std::optional<PinnedDevice>& pinned) {
    if (portsDirectory && !PortsDirectorySupported()) return LinuxOnly("--ports");
    if (portsDirectory && !IsDirectory(*portsDirectory))
        return UsageError("--ports: '" + *portsDirectory + "' is not a directory");
    UsePortsDirectory(portsDirectory.value_or(""));
    // Cleared first, so that without --device the caller gets no pin, whatever it passed in.
    pinned.reset();
    if (device) {
        std::string error;
        pinned = ParsePinnedDevice(*device, error);
        if (!pinned) return UsageError(error);
    }
    return kExitDone;
}
