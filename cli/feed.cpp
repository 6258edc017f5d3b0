// feed: the options of the feeder, then the feeder itself (feed/): checking the file
// (--check-config), running the checks once (--once), or feeding until an end signal.
#include <cstdio>

#include "cli/subcommands.h"
#include "exit_statuses.h"
#include "feed/feed_config.h"
#include "feed/feeder.h"
#include "feed/once.h"
#include "operations/device_session.h"

int RunFeed(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    const std::string path = line.config.value_or(kDefaultFeedConfig);
    ConfigReading reading = ReadFeedConfig(path, line.checkConfig);
    if (!reading.config) {
        std::fprintf(stderr, "rizconfig: %s\n", reading.error.c_str());
        return kExitUsage;
    }
    if (line.checkConfig) {
        const std::size_t checks = reading.config->checks.size();
        std::printf("%s: good: %zu %s\n", path.c_str(), checks, checks == 1 ? "check" : "checks");
        return kExitDone;
    }
    HolderLoop loop;
    if (line.once) return RunChecksOnce(*reading.config, loop);
    Feeder feeder(std::move(*reading.config), FeedOptions{path, pinned, line.dryRun}, loop);
    return feeder.Run();
}
