// The kinds of check, one file each. Each says whether the machine is healthy in one respect
// and, when it is not, why in one line. The ones that may block (a file system that hangs, a
// name to resolve, a slow sensor) run in the check's helper, a forked copy of the feeder kept
// between runs (check_helper.h), so that the loop never waits on them; load and memory are
// reads of /proc that never block, made in the loop itself. command and unit run programs of
// their own.
//
//   command      the check's program exits 0
//   file-age     a file was modified within max_age
//   process      a pidfile's process is alive, or a process of that name runs
//   unit         systemctl is-active UNIT (systemctl found on PATH) exits 0
//   tcp          host:port accepts a connection
//   load         the 1-minute load average is at most max
//   memory       MemAvailable is at least min_available_mib
//   disk         free space and inodes at least the minimums; not mounted read-only; a file
//                can be made there when this user may write there
//   temperature  a thermal zone or hwmon input (millidegrees C) is at most max_celsius
//   service      (Windows) the service manager says the service runs
#pragma once

#include <string>
#include <vector>

#include "feed/child_process.h"
#include "feed/feed_config.h"

// The argv and environment of a command check, a unit check or a repair. Empty argv: the
// program cannot be found (`error` says why).
struct ProgramRun {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string error;
};
ProgramRun CommandCheckProgram(const CheckConfig& check);
ProgramRun UnitCheckProgram(const CheckConfig& check);
// A program's end as a check's outcome: exit 0 healthy; otherwise how it ended and its last line.
ChildOutcome ProgramOutcome(const Child& child);
ChildOutcome UnitOutcome(const CheckConfig& check, const Child& child);

// In the check's helper.
ChildOutcome CheckFileAge(const CheckConfig& check);
ChildOutcome CheckProcess(const CheckConfig& check);
ChildOutcome CheckTcp(const CheckConfig& check);
ChildOutcome CheckDisk(const CheckConfig& check);
ChildOutcome CheckTemperature(const CheckConfig& check);
ChildOutcome CheckService(const CheckConfig& check);
// In the loop.
ChildOutcome CheckLoad(const CheckConfig& check);
ChildOutcome CheckMemory(const CheckConfig& check);
