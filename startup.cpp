#include "startup.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "link/link.h"
#include "link/port_report.h"
#include "link/port_table.h"
#include "operations/heartbeat.h"
#include "window/config_window.h"

#ifndef RIZ_VERSION
#define RIZ_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: rizconfig [--ports DIR] [/ALIVE]\n"
    "       rizconfig [--ports DIR] --ports-report\n"
    "Configures and feeds a USB watchdog reached as a serial port (COM50 down to COM2).\n"
    "\n"
    "  /ALIVE          the heartbeat start: send one heartbeat to the first port that opens\n"
    "                  and end, without a window; any letter case. With no port the window\n"
    "                  opens as usual; with no display either, one line on stderr says why\n"
    "                  no port opened and the exit status is 3, 4 or 5.\n"
    "  --ports-report  list what the scan meets, port by port from COM50 down: no such\n"
    "                  device, opened, permission denied, busy, other error; then end\n"
    "  --ports DIR     COMn is DIR/COMn instead of the built-in port table\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Ports: COM1-32 are /dev/ttyS0-31, COM33-40 /dev/ttyUSB0-7, COM41-50 /dev/ttyACM0-9.\n"
    "\n"
    "Exit status:\n"
    "  0  the heartbeat went out, the window was closed, or --ports-report found a port\n"
    "  1  no display to show the window on (a start without /ALIVE)\n"
    "  2  wrong command line\n"
    "  3  no port opened: no serial device found\n"
    "  4  no port opened: permission denied on a port\n"
    "  5  no port opened: a port is busy, held by another program\n"
    "Statuses 3 to 5 come from the heartbeat start without a display, and from --ports-report.\n";

int NoPortStatus(NoPortCause cause) {
    switch (cause) {
        case NoPortCause::PermissionDenied:
            return kExitPermissionDenied;
        case NoPortCause::Busy:
            return kExitBusy;
        case NoPortCause::NoDevice:
            break;
    }
    return kExitNoDevice;
}

int ScanOnce() {
    PortNumber = kScanStartNumber;
    OpenFirstComPort(PortNumber);
    return PortOpen ? kExitDone : NoPortStatus(WhyNoPortOpened(LastScanAttempts()).cause);
}

int ReportPorts() {
    const int status = ScanOnce();
    std::fputs(PortReport(LastScanAttempts()).c_str(), stdout);
    ReleasePort();
    return status;
}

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
        if (IsAliveArgument(commandLine.firstArgument)) {
            // The scheduler's journal gets one line that says why, and the status tells it.
            const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
            std::fprintf(stderr, "rizconfig: no heartbeat sent: %s\n", reason.line.c_str());
            return NoPortStatus(reason.cause);
        }
        std::fputs("rizconfig: no display to show the window on (DISPLAY is not set)\n", stderr);
        return kExitNoDisplay;
    }
    QApplication application(argc, argv);
    TForm5 window(QString::fromLocal8Bit(commandLine.firstArgument.c_str()));
    if (window.FinishedAtCreate()) return kExitDone;
    window.show();
    application.exec();
    return kExitDone;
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

int RunProgram(const CommandLine& commandLine, int argc, char** argv) {
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "rizconfig: %s\n%s", commandLine.error.c_str(), kUsage);
        return kExitUsage;
    }
    if (commandLine.help) {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    if (commandLine.version) {
        std::puts("rizconfig " RIZ_VERSION);
        return kExitDone;
    }
    UsePortsDirectory(commandLine.portsDirectory);
    if (commandLine.portsReport) return ReportPorts();

    if (IsAliveArgument(commandLine.firstArgument)) {
        if (ScanOnce() == kExitDone) {
            SendStartupHeartbeat();
            ReleasePort();
            return kExitDone;
        }
    }
    return RunWindow(commandLine, argc, argv);
}
