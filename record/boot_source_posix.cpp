#include "record/boot_source.h"

#include <unistd.h>
#include <utmpx.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "record/boot_identity.h"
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

// When the boot's start-up finished, on the wall clock: the first run-level record of utmp,
// which systemd-update-utmp writes once the boot's target is reached. None while the start-up
// runs, or where utmp is not kept.
std::optional<double> StartupFinishedFromUtmp() {
    const char* given = std::getenv("RIZCONFIG_UTMP");  // for tests
    std::ifstream in(given ? given : _PATH_UTMPX, std::ios::binary);
    utmpx entry{};
    while (in.read(reinterpret_cast<char*>(&entry), sizeof entry))
        if (entry.ut_type == RUN_LVL)
            return static_cast<double>(entry.ut_tv.tv_sec) +
                   static_cast<double>(entry.ut_tv.tv_usec) / 1e6;
    return std::nullopt;
}

// How long ago this process started, from its start in clock ticks since the boot.
std::optional<double> ProcessAge() {
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    // The start time is field 22; fields 3 on follow the name.
    for (int i = 3; i < 22; ++i)
        fields >> field;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return std::nullopt;
    return SystemUptime() - static_cast<double>(ticks) / static_cast<double>(perSecond);
}

// The heartbeat timer's first run comes at its OnBootSec, which a quick start-up may finish
// before: a source started this soon after the start-up still counts as started with it.
constexpr double kAfterStartupSlackSeconds = 30;

// Without systemd's answer: the run started before the start-up finished, or soon after it.
// Unknown counts, as every boot did before the source was asked.
bool StartedWithStartupByUtmp() {
    const std::optional<double> finished = StartupFinishedFromUtmp();
    const std::optional<double> age = ProcessAge();
    if (!finished || !age) return true;
    const double started = static_cast<double>(std::time(nullptr)) - *age;
    return started <= *finished + kAfterStartupSlackSeconds;
}

}  // namespace

bool HeartbeatSourceStartedWithBoot() {
    const char* unit = std::getenv(kStartedByVariable);
    if (!unit || !*unit) return false;
    // A unit that cannot ask (the system bus does not answer the units' dynamic user) is
    // judged by its own start against utmp's record of the start-up's end.
    const std::optional<unsigned long long> started =
        ShownMicroseconds("InactiveExitTimestampMonotonic", unit);
    if (!started || *started == 0) return StartedWithStartupByUtmp();
    // 0 while the boot's start-up still runs.
    const std::optional<unsigned long long> finished =
        ShownMicroseconds("FinishTimestampMonotonic", "");
    if (!finished) return StartedWithStartupByUtmp();
    return *finished == 0 || *started <= *finished;
}
