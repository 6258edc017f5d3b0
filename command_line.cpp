#include "command_line.h"

#include <cstdlib>
#include <string_view>

bool DisplayAvailable() {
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

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine commandLine;
    bool haveFirst = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--ports") {
            if (i + 1 >= argc) {
                commandLine.error = "--ports needs a directory";
                break;
            }
            commandLine.portsDirectory = argv[++i];
        } else if (argument == "--ports-report") {
            commandLine.portsReport = true;
        } else if (argument == "--help" || argument == "-h") {
            commandLine.help = true;
        } else if (argument == "--version") {
            commandLine.version = true;
        } else if (!haveFirst) {
            commandLine.firstArgument = argument;
            haveFirst = true;
        }
    }
    return commandLine;
}
