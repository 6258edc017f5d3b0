// The program's start: the command line, the heartbeat start that needs no window, and the
// window itself.
//
//   rizconfig [--ports DIR] [/ALIVE]     --help     --version
//
// The heartbeat start scans for the port before any window object exists, so a scheduler can
// run it on a machine with no display; only when no port opens does the window come up.
#pragma once

#include <string>

struct CommandLine {
    std::string portsDirectory;  // --ports DIR: COMn is DIR/COMn
    std::string firstArgument;   // the first argument other than the options
    bool help = false;
    bool version = false;
    std::string error;           // a malformed command line
};

CommandLine ParseCommandLine(int argc, char** argv);
int RunProgram(const CommandLine& commandLine, int argc, char** argv);
