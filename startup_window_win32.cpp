// The window's start from rizconfig.exe, where the command line did not end the run: the
// window of the system's own controls, in this process.
#include <cstdio>
#include <string>

#include "cli/heartbeat_start.h"
#include "exit_statuses.h"

#include "cli/usage.h"
#include "operations/heartbeat.h"
#include "startup_window.h"
#include "window_win32/run_window.h"

int WithoutWindow(const std::string& firstArgument) {
    // The scheduler's journal gets one line that says why, and the status tells it.
    if (IsAliveArgument(firstArgument)) return ReportNoPort();
    std::fputs(
        "rizconfig: no desktop to show the window on\n"
        "rizconfig: without one, the subcommands do what the window does: show, set, start, "
        "stop, alive, watch (see rizconfig --help)\n",
        stderr);
    return kExitNoDisplay;
}

int StartWindow(const CommandLine& commandLine, int, char**) {
    const bool alive = IsAliveArgument(commandLine.firstArgument);
    if (commandLine.haveFirstArgument && !alive) {
        const std::string& word = commandLine.firstArgument;
        return UsageError(
            std::string(word.rfind('-', 0) == 0 ? "unknown option '" : "unknown command '") + word +
            "'");
    }
    // A heartbeat start whose pinned device did not open gets the window without "/ALIVE":
    // the window scans, and its own heartbeat start would feed whatever port that finds.
    return RunConfigWindow(commandLine.deviceGiven && alive ? std::string()
                                                            : commandLine.firstArgument);
}
