// The Windows service has no place on Linux: systemd runs the feeder (rizconfig-feed.service).
#include <cstdio>

#include "cli/subcommands.h"
#include "exit_statuses.h"

int RunService(const SubcommandLine&, const std::optional<PinnedDevice>&) {
    std::fprintf(stderr,
                 "rizconfig: 'rizconfig service' exists only on Windows: not on this system; "
                 "systemd runs the feeder here (rizconfig-feed.service)\n");
    return kExitUsage;
}
