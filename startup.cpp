#include "startup.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "link/link.h"
#include "link/port_report.h"
#include "link/port_table.h"
#include "operations/heartbeat.h"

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

bool ScanOnce() {
    PortNumber = kScanStartNumber;
    OpenFirstComPort(PortNumber);
    return PortOpen;
}

// Why the scan found no port, on one line, and the status that tells it. Looking up who holds
// a busy port reads /proc, so only the runs that end without a port ask.
int ReportNoPort() {
    const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
    std::fprintf(stderr, "rizconfig: no heartbeat sent: %s\n", reason.line.c_str());
    return NoPortStatus(reason.cause);
}

int ReportPorts() {
    const bool found = ScanOnce();
    std::fputs(PortReport(LastScanAttempts()).c_str(), stdout);
    const int status = found ? kExitDone : NoPortStatus(WhyNoPortOpened(LastScanAttempts()).cause);
    ReleasePort();
    return status;
}

// The window program sits beside this one in a build tree, and in its own folder under
// libexec once installed.
std::string WindowProgramPath() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string dir(self, static_cast<std::size_t>(length));
    dir.erase(dir.rfind('/'));
    for (const std::string& candidate :
         {dir + "/rizconfig-window", dir + "/" RIZ_WINDOW_PROGRAM_DIR "/rizconfig-window"}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The window program takes over this process (same id, same arguments), so whoever started
// rizconfig sees the window as rizconfig's.
int ExecWindowProgram(char** argv) {
    const std::string program = WindowProgramPath();
    if (!program.empty()) ::execv(program.c_str(), argv);
    std::fprintf(stderr, "rizconfig: cannot start the window program rizconfig-window: %s\n",
                 program.empty() ? "not found beside rizconfig" : std::strerror(errno));
    return kExitNoDisplay;
}

int RunWindow(const CommandLine& commandLine, char** argv) {
    if (!DisplayAvailable()) {
        // The scheduler's journal gets one line that says why, and the status tells it.
        if (IsAliveArgument(commandLine.firstArgument)) return ReportNoPort();
        std::fputs("rizconfig: no display to show the window on (DISPLAY is not set)\n", stderr);
        return kExitNoDisplay;
    }
    return ExecWindowProgram(argv);
}

}  // namespace

int RunProgram(const CommandLine& commandLine, char** argv) {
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
        if (ScanOnce()) {
            SendStartupHeartbeat();
            ReleasePort();
            return kExitDone;
        }
    }
    return RunWindow(commandLine, argv);
}
