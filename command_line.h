// The command line both programs read, the exit statuses, and whether a window can be shown.
//
//   rizconfig [--ports DIR] [/ALIVE]     --ports-report     --help     --version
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

// Whether the toolkit can show a window here: without a display it would abort, and a
// scheduler's start must get a clear line and a status instead.
bool DisplayAvailable();
