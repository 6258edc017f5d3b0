// The start of rizconfig: the command line, the port report, and the heartbeat start, which
// scans for the port before anything of the window is loaded. So a scheduler can run it on a
// machine with no display, and it costs the heartbeat no toolkit start-up; only when no port
// opens does the window program (rizconfig-window) take over the process. With no display
// either, the exit status tells the scheduler why no heartbeat went out.
#pragma once

#include "command_line.h"

int RunProgram(const CommandLine& commandLine, char** argv);
