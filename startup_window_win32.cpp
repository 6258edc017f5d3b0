// Windows has no window program yet: where the window would open, one line says so, and the
// status is that of a run without a display.
#include <cstdio>
#include <string>

#include "cli/heartbeat_start.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/heartbeat.h"
#include "startup_window.h"

int StartWindow(const CommandLine& commandLine, int, char**) {
    // A scheduled heartbeat that found no port learns why from one line and the status.
    if (IsAliveArgument(commandLine.firstArgument)) return ReportNoPort();
    if (commandLine.haveFirstArgument) {
        const std::string& word = commandLine.firstArgument;
        return UsageError(
            std::string(word.rfind('-', 0) == 0 ? "unknown option '" : "unknown command '") + word +
            "'");
    }
    std::fputs(
        "rizconfig: the window is not on Windows yet\n"
        "rizconfig: the subcommands do what the window does: show, set, start, stop, alive, "
        "watch (see rizconfig --help)\n",
        stderr);
    return kExitNoDisplay;
}
