// command: the check's own program, argv as written (no shell), a clean environment with
// RIZCONFIG_CHECK=<name>. Exit 0 is healthy; its last line of output goes into the reason.
#include "feed/check_kinds.h"

ProgramRun CommandCheckProgram(const CheckConfig& check) {
    return {check.command, CleanEnvironment({"RIZCONFIG_CHECK=" + check.name}), {}};
}

ChildOutcome ProgramOutcome(const Child& child) {
    if (child.ExitedHealthy()) return {true, child.LastLine()};
    const std::string line = child.LastLine();
    return {false, child.EndText() + (line.empty() ? "" : ": " + line)};
}
