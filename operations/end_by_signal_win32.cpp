#include <windows.h>

#include <cstdio>

#include "operations/end_by_signal.h"

// A console program that Ctrl-C (or the console's close) ends ends with this status on
// Windows, which cmd and PowerShell know.
void EndBySignal(int) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}
