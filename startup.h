// The start of rizconfig: the command line, the subcommands, the port report, and the
// heartbeat start, which opens the port before anything of the window is loaded. So a
// scheduler or an SSH session can run it on a machine with no display, and it costs the
// heartbeat no toolkit start-up; only when the window is to be shown does the window program
// (rizconfig-window) take over the process. With no display either, the exit status says why.
#pragma once

#include "command_line.h"

int RunRizconfig(int argc, char** argv);
