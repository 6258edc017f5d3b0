// memory on Windows: the physical memory available is at least min_available_mib. Read in the
// loop: the system answers from memory at once.
#include <windows.h>

#include <string>

#include "feed/check_kinds.h"

ChildOutcome CheckMemory(const CheckConfig& check) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return {false, "the memory status cannot be read (error " +
                           std::to_string(::GetLastError()) + ")"};
    const long long mib = static_cast<long long>(status.ullAvailPhys / (1024 * 1024));
    return {mib >= check.minAvailableMib, std::to_string(mib) + " MiB available (at least " +
                                              std::to_string(check.minAvailableMib) + ")"};
}
