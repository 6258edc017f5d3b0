// The subcommands that exist on Linux only (the record of resets, a hold, the
// system-sleep hook): refused on Windows in one line, with status 2.
#include "cli/subcommands.h"
#include "cli/usage.h"

int RunWhy(const SubcommandLine&, const std::optional<PinnedDevice>&) {
    return LinuxOnly("'rizconfig why'");
}

int RunHold(const SubcommandLine&, const std::optional<PinnedDevice>&) {
    return LinuxOnly("'rizconfig hold'");
}

int RunSleepHook(const SubcommandLine&, const std::optional<PinnedDevice>&) {
    return LinuxOnly("'rizconfig sleep-hook'");
}
