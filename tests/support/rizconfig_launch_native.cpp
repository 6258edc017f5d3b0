/*
 * The native program is run directly and told its ports directory by an option, so nothing is
 * prepared before a start and no environment is added.
 */
#include "tests/support/rizconfig_launch.h"

#include "tests/support/child_program.h"

#ifndef RIZCONFIG_PATH
#error "RIZCONFIG_PATH names the built rizconfig"
#endif

std::vector<std::string> RizconfigCommand(const std::string& portsDir,
                                          const std::vector<std::string>& arguments) {
    // The option goes ahead of the caller's arguments, which keep their order after it.
    std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports", portsDir};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> RizconfigEnvironment() {
    return {};
}

std::string RizconfigComPath(const std::string& portsDir, int n) {
    return portsDir + "/COM" + std::to_string(n);
}

std::string RizconfigPortNamed(const std::string& portsDir, const std::string& ptyPath, int n) {
    return "COM" + std::to_string(n) + " (" + RizconfigComPath(portsDir, n) + " -> " + ptyPath +
           ")";
}

// The waiting time is unnamed because the answer is empty for every value.
std::string RizconfigSchedulerNote(int) {
    return {};
}

std::string RizconfigEndAfterSigterm() {
    return Exited(0);
}
