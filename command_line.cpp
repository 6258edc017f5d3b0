/*
 * Decides whether a window could be shown, and sorts the program's common options from the first
 * other word. The scan offers each word to TakeValue before the plain flags, and stops at the
 * first error. Other words after the first are passed over without an error.
 */
#include "command_line.h"

#include <cstdlib>
#include <string_view>

bool DisplayAvailable() {
    // A variable that is set but empty counts as not set.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string_view(platform).find("xcb") == std::string_view::npos &&
        std::string_view(platform).find("wayland") == std::string_view::npos)
        return true;  // offscreen, vnc and the like need no display server
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

namespace {

// "--name VALUE" or "--name=VALUE": true when argv[i] is the option; `i` then points at the
// last word it used. A missing value is an error.
bool TakeValue(std::string_view name, int argc, char** argv, int& i, std::string& value,
               std::string& error) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, name.size()) != name) return false;
    if (argument.size() == name.size()) {
        if (i + 1 >= argc) {
            error = "option '" + std::string(name) + "' needs a value";
            // True even on this error: the option was recognised, and the filled error ends the
            // caller's loop.
            return true;
        }
        value = argv[++i];
        return true;
    }
    // Keeps "--ports-report" from being taken for "--ports": the character after the name is '-',
    // not '='.
    if (argument[name.size()] != '=') return false;
    value = argument.substr(name.size() + 1);
    return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine commandLine;
    for (int i = 1; i < argc && commandLine.error.empty(); ++i) {
        const std::string_view argument = argv[i];
        if (TakeValue("--ports", argc, argv, i, commandLine.portsDirectory, commandLine.error)) {
            commandLine.portsGiven = true;
        } else if (TakeValue("--device", argc, argv, i, commandLine.device, commandLine.error)) {
            commandLine.deviceGiven = true;
        } else if (argument == "--ports-report") {
            commandLine.portsReport = true;
        } else if (argument == "--help" || argument == "-h") {
            commandLine.help = true;
        } else if (argument == "--version") {
            commandLine.version = true;
        } else if (!commandLine.haveFirstArgument) {
            commandLine.firstArgument = argument;
            commandLine.haveFirstArgument = true;
            // In "--device COM5 show" this is 3, as TakeValue has already moved past COM5.
            commandLine.firstArgumentIndex = i;
        }
    }
    return commandLine;
}
