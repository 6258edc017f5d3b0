#include "record/boot_source.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "record/fixed_command.h"

namespace {

// A monotonic time in microseconds from `systemctl show`, of the manager (no unit) or a unit.
std::optional<unsigned long long> ShownMicroseconds(const std::string& property,
                                                    const std::string& unit) {
    std::vector<std::string> argv = {"systemctl", "show", "--value", "--property=" + property};
    if (!unit.empty()) argv.push_back(unit);
    // Asked on the feeder's loop at its first heartbeat: a hung bus must not hold the next one.
    const CommandAnswer answer = RunFixedCommand(argv, std::chrono::seconds(1));
    if (!answer.ran || answer.status != 0) return std::nullopt;
    const std::string line = FirstLineOf(answer.out);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoull(line.c_str(), nullptr, 10);
}

}  // namespace

bool HeartbeatSourceStartedWithBoot() {
    const char* unit = std::getenv(kStartedByVariable);
    if (!unit || !*unit) return false;
    // A unit that cannot ask (the bus turns away the units' dynamic user) is weighed, as every
    // boot was before the source was asked: the rule must not lose the units' boots.
    const std::optional<unsigned long long> started =
        ShownMicroseconds("InactiveExitTimestampMonotonic", unit);
    if (!started || *started == 0) return true;
    // 0 while the boot's start-up still runs.
    const std::optional<unsigned long long> finished =
        ShownMicroseconds("FinishTimestampMonotonic", "");
    if (!finished) return true;
    return *finished == 0 || *started <= *finished;
}
