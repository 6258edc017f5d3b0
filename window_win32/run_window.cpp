#include "window_win32/run_window.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "exit_statuses.h"
#include "link/link.h"
#include "link/port_report.h"
#include "operations/heartbeat.h"
#include "operations/heartbeat_start.h"
#include "window_win32/form5.h"

namespace {

// A window station that no user sees (a service's, or a scheduled task's that runs whether the
// user is logged on or not) has no one to show the window to: a window there would wait
// forever, unseen, while the scheduler holds back the next heartbeat start behind it.
bool SeenByAUser() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = ::GetProcessWindowStation();
    if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

int RunConfigWindow(const std::string& firstArgument, const std::string& typedArgument) {
    if (!SeenByAUser()) return WithoutWindow(typedArgument);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&controls);
    TForm5 window(firstArgument);
    if (!window.Made()) return WithoutWindow(typedArgument);
    if (window.FinishedAtCreate()) {
        if (window.StartupHeartbeatWritten()) return kExitDone;
        // The scan kept the port that opened as its last attempt.
        const HeartbeatResult result = NotWritten(PortName(LastScanAttempts().back()));
        std::fprintf(stderr, "rizconfig: %s\n", result.line.c_str());
        return result.status;
    }
    // A console that was made for this run alone (a start from Explorer) is let go: the
    // window is all the user should see.
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
    window.ShowAndRun();
    return kExitDone;
}
