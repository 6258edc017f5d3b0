// The command line both programs read without a subcommand, the exit statuses, and whether a
// window can be shown.
//
//   rizconfig [--ports DIR] [--device DEV] [/ALIVE]     --ports-report     --help     --version
//
// The first argument other than these options decides: one of the subcommand words (show, set,
// start, stop, alive, watch) hands the whole line to the strict parser of cli/; anything else
// is the window's first argument, "/ALIVE" being the heartbeat start. This parser stays lenient
// on purpose: an unknown word or option is the window's business, as it always was.
#pragma once

#include <string>

#include "exit_statuses.h"

struct CommandLine {
    std::string portsDirectory;  // --ports DIR: COMn is DIR/COMn
    bool portsGiven = false;
    std::string device;  // --device DEV: this port, no scan (not for the window)
    bool deviceGiven = false;
    std::string firstArgument;  // the first argument other than the options
    bool haveFirstArgument = false;
    int firstArgumentIndex = 0;  // its place in argv
    bool portsReport = false;    // --ports-report: tell what the scan meets, port by port
    bool help = false;
    bool version = false;
    std::string error;  // a malformed command line
};

CommandLine ParseCommandLine(int argc, char** argv);

// Whether the toolkit can show a window here: without a display it would abort, and a
// scheduler's start must get a clear line and a status instead.
bool DisplayAvailable();
