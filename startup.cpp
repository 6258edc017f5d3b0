#include "startup.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "link/link.h"
#include "link/port_table.h"
#include "operations/heartbeat.h"
#include "window/config_window.h"

#ifndef RIZ_VERSION
#define RIZ_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: rizconfig [--ports DIR] [/ALIVE]\n"
    "Configures and feeds a USB watchdog reached as a serial port (COM50 down to COM2).\n"
    "\n"
    "  /ALIVE       send one heartbeat to the first port that opens and end, without a\n"
    "               window; any letter case. With no port the window opens as usual.\n"
    "  --ports DIR  COMn is DIR/COMn instead of the built-in port table\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when the heartbeat went out or the window was closed; 1 when the\n"
    "heartbeat start found no port and no display to show the window on; 2 for a wrong\n"
    "command line.\n";

// Without a display the toolkit would abort; a scheduler's heartbeat start must get a clear
// line and a status instead.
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

int RunWindow(const CommandLine& commandLine, int argc, char** argv) {
    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "rizconfig: no serial port opened and no display to show the window on "
                     "(DISPLAY is not set)\n");
        return 1;
    }
    QApplication application(argc, argv);
    TForm5 window(QString::fromLocal8Bit(commandLine.firstArgument.c_str()));
    if (window.FinishedAtCreate()) return 0;
    window.show();
    application.exec();
    return 0;
}

}  // namespace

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

int RunProgram(const CommandLine& commandLine, int argc, char** argv) {
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "rizconfig: %s\n%s", commandLine.error.c_str(), kUsage);
        return 2;
    }
    if (commandLine.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (commandLine.version) {
        std::puts("rizconfig " RIZ_VERSION);
        return 0;
    }
    UsePortsDirectory(commandLine.portsDirectory);

    if (IsAliveArgument(commandLine.firstArgument)) {
        PortNumber = kScanStartNumber;
        OpenFirstComPort(PortNumber);
        if (PortOpen) {
            SendStartupHeartbeat();
            ReleasePort();
            return 0;
        }
    }
    return RunWindow(commandLine, argc, argv);
}
