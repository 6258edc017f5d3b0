#include "startup_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/heartbeat_start.h"
#include "cli/own_program.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "operations/heartbeat.h"

#ifndef RIZ_WINDOW_PROGRAM_DIR
#define RIZ_WINDOW_PROGRAM_DIR "."
#endif

namespace {

// The window program sits beside this one in a build tree, and in its own folder under
// libexec once installed.
std::string WindowProgramPath() {
    std::string dir = OwnProgramPath();
    if (dir.empty()) return {};
    dir.erase(dir.rfind('/'));
    for (const std::string& candidate :
         {dir + "/rizconfig-window", dir + "/" RIZ_WINDOW_PROGRAM_DIR "/rizconfig-window"}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The window program takes over this process (same id, same arguments), so whoever started
// rizconfig sees the window as rizconfig's.
int ExecWindowProgram(char** argv) {
    const std::string program = WindowProgramPath();
    if (!program.empty()) ::execv(program.c_str(), argv);
    std::fprintf(stderr, "rizconfig: cannot start the window program rizconfig-window: %s\n",
                 program.empty() ? "not found beside rizconfig" : std::strerror(errno));
    return kExitNoDisplay;
}

// A heartbeat start whose pinned device did not open gets the window without "/ALIVE": the
// window scans, and its own heartbeat start would feed whatever port that finds.
int ExecWindowWithoutHeartbeat(int argc, char** argv, int aliveIndex) {
    std::vector<char*> arguments(argv, argv + argc);
    arguments.erase(arguments.begin() + aliveIndex);
    arguments.push_back(nullptr);
    return ExecWindowProgram(arguments.data());
}

}  // namespace

int StartWindow(const CommandLine& commandLine, int argc, char** argv) {
    if (!DisplayAvailable()) {
        // The scheduler's journal gets one line that says why, and the status tells it.
        if (IsAliveArgument(commandLine.firstArgument)) return ReportNoPort();
        if (commandLine.haveFirstArgument)
            return UnknownWordWithoutWindow(commandLine.firstArgument,
                                            "no display to show the window on");
        std::fputs(
            "rizconfig: no display to show the window on (DISPLAY is not set)\n"
            "rizconfig: without one, the subcommands do what the window does: show, "
            "set, start, stop, alive, watch (see rizconfig --help)\n",
            stderr);
        return kExitNoDisplay;
    }
    if (commandLine.deviceGiven && IsAliveArgument(commandLine.firstArgument))
        return ExecWindowWithoutHeartbeat(argc, argv, commandLine.firstArgumentIndex);
    return ExecWindowProgram(argv);
}
