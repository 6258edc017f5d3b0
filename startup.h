// The program's start: the command line, the heartbeat start that needs no window, and the
// window itself.
//
//   rizconfig [--ports DIR] [/ALIVE]     --ports-report     --help     --version
//
// The heartbeat start scans for the port before any window object exists, so a scheduler can
// run it on a machine with no display; only when no port opens does the window come up. With
// no display either, its exit status tells the scheduler why no heartbeat went out.
#pragma once

#include <string>

// Exit statuses; --help, the manual page and docs/install.md give the same table.
inline constexpr int kExitDone = 0;              // heartbeat sent, window closed, port found
inline constexpr int kExitNoDisplay = 1;         // a normal start with no display
inline constexpr int kExitUsage = 2;             // a wrong command line
inline constexpr int kExitNoDevice = 3;          // no port opened: no serial device there
inline constexpr int kExitPermissionDenied = 4;  // no port opened: a port refused the user
inline constexpr int kExitBusy = 5;              // no port opened: another program holds it

struct CommandLine {
    std::string portsDirectory;  // --ports DIR: COMn is DIR/COMn
    std::string firstArgument;   // the first argument other than the options
    bool portsReport = false;    // --ports-report: tell what the scan meets, port by port
    bool help = false;
    bool version = false;
    std::string error;  // a malformed command line
};

CommandLine ParseCommandLine(int argc, char** argv);
int RunProgram(const CommandLine& commandLine, int argc, char** argv);
