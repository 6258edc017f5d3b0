// The table of subcommands and the run around each: the common options, and an end by signal
// where a subcommand was cut short by one.
#include "cli/subcommands.h"

#include "cli/common_options.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/device_session.h"
#include "operations/end_by_signal.h"

namespace {

using Run = int (*)(const SubcommandLine&, const std::optional<PinnedDevice>&);

struct Entry {
    Subcommand which;
    Run run;
};

constexpr Entry kTable[] = {
    {Subcommand::Show, RunShow},
    {Subcommand::Set, RunSet},
    {Subcommand::Start, RunStart},
    {Subcommand::Stop, RunStop},
    {Subcommand::Alive, RunAlive},
    {Subcommand::Watch, RunWatch},
    {Subcommand::Why, RunWhy},
    {Subcommand::Hold, RunHold},
    {Subcommand::SleepHook, RunSleepHook},
    {Subcommand::Feed, RunFeed},
    {Subcommand::Service, RunService},
};

}  // namespace

int RunSubcommandLine(const SubcommandLine& line) {
    if (!line.error.empty()) return UsageError(line.error);
    std::optional<PinnedDevice> pinned;
    if (const int wrong = ApplyCommonOptions(line.portsDirectory, line.device, pinned))
        return wrong;
    for (const Entry& entry : kTable) {
        if (entry.which != line.which) continue;
        const int status = entry.run(line, pinned);
        // Cut short by an end signal with the port released.
        if (status == kEndedBySignal) EndBySignal(LastEndSignal());
        return status;
    }
    return UsageError("unknown subcommand");
}
