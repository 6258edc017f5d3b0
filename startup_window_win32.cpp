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
    if (!firstArgument.empty())
        return UnknownWordWithoutWindow(firstArgument, "no desktop to show the window on");
    std::fputs(
        "rizconfig: no desktop to show the window on\n"
        "rizconfig: without one, the subcommands do what the window does: show, set, start, "
        "stop, alive, watch (see rizconfig --help)\n",
        stderr);
    return kExitNoDisplay;
}

int StartWindow(const CommandLine& commandLine, int, char**) {
    // Any other word opens the window as none does, as on Linux: only "/ALIVE" means the
    // heartbeat. A heartbeat start whose pinned device did not open gets the window without
    // "/ALIVE": the window scans, and its own heartbeat start would feed whatever port that
    // finds.
    const bool alive = IsAliveArgument(commandLine.firstArgument);
    return RunConfigWindow(
        commandLine.deviceGiven && alive ? std::string() : commandLine.firstArgument,
        commandLine.firstArgument);
}
