// A system program run with a fixed argument list, no shell, looked up on PATH (so tests put
// stand-ins first there), with standard input from /dev/null, its output kept, and a time
// limit after which it is killed: systemctl, systemd-run and journalctl answer at once, and a
// hung bus must not hold rizconfig.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct CommandAnswer {
    bool ran = false;  // false: it could not be started, or it ran past its limit
    int status = -1;   // its exit status
    std::string out, err;
};

// `argv[0]` is the program's name.
CommandAnswer RunFixedCommand(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit = std::chrono::seconds(5));

// The first line of `text`, without its line end.
std::string FirstLineOf(const std::string& text);
