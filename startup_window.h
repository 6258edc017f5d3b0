// The window's start from rizconfig, where the command line did not end the run: the window
// program takes over the process where there is one and a display to show it on; otherwise
// one line says why, and the status tells it.
#pragma once

#include "command_line.h"

int StartWindow(const CommandLine& commandLine, int argc, char** argv);
