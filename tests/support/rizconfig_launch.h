// How the command line's tests start the built rizconfig on simulated devices plugged in as
// COMn of a ports directory: the Linux program with `--ports DIR`, or the Windows program under
// wine, whose prefix maps each COMn to DIR/COMn. The same tests run both; only this differs.
#pragma once

#include <string>
#include <vector>

// The command line that runs rizconfig with `arguments` on the ports of `portsDir`.
std::vector<std::string> RizconfigCommand(const std::string& portsDir,
                                          const std::vector<std::string>& arguments);
// The environment entries (NAME=VALUE) the program needs besides the test's own.
std::vector<std::string> RizconfigEnvironment();
// COMn's device path as rizconfig names it: "DIR/COM5", or "\\.\COM5".
std::string RizconfigComPath(const std::string& portsDir, int n);
// The port as rizconfig's lines name it: "COM5 (DIR/COM5 -> /dev/pts/3)", or "COM5 (\\.\COM5)".
std::string RizconfigPortNamed(const std::string& portsDir, const std::string& ptyPath, int n);
// What `set` notes on stderr, before anything else, about a waiting time of `waiting` s that
// the platform's scheduled heartbeat may not keep up with: nothing on Linux (the tests' stand-in
// systemctl has no timer enabled), the task scheduler's one-minute period on Windows.
std::string RizconfigSchedulerNote(int waiting);
// How a run that SIGTERM asked to end has ended, as Describe says it: as a run that ended by
// itself, on Linux; under wine, killed by the signal (wine ends the program at once, with no
// console event: what rizconfig then does is owed to a run on Windows).
std::string RizconfigEndAfterSigterm();
