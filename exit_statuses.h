// The exit statuses of rizconfig, for both programs and the command line's subcommands.
// --help, the manual page and the README give the same table.
#pragma once

inline constexpr int kExitDone = 0;              // done: heartbeat sent, window closed, work done
inline constexpr int kExitNoDisplay = 1;         // no display to show the window on
inline constexpr int kExitUsage = 2;             // a wrong command line, or `set` refused a value
inline constexpr int kExitNoDevice = 3;          // no port opened: no serial device; device gone
inline constexpr int kExitPermissionDenied = 4;  // no port opened: a port refused the user
inline constexpr int kExitBusy = 5;              // no port opened: another program holds it
inline constexpr int kExitNoAnswer = 6;          // the device did not answer, or not readably
inline constexpr int kExitNotTaken = 7;          // `set`: a value read back differently; a stop
                                                 // after which the device still reads armed
inline constexpr int kExitNotWritten = 8;        // the heartbeat did not go out whole
inline constexpr int kExitCheckFailed = 9;       // feed --once: a health check failed
inline constexpr int kExitNotRecorded = 10;  // stop: done, but not recorded: a feeder arms it again
