// Windows has no boot id. The kernel keeps the moment it booted (its time of day information),
// moved along with every setting of the clock since so that boot time plus uptime stays the
// time of day; the sum of those moves is kept beside it. The boot time less that sum is the
// same all boot long, to the 100 ns, and another at the next boot. (Now less GetTickCount64
// would drift with the clock and jitter with the moment it is asked.) Under wine it is the
// start of the wine server, which is what a boot is there.
#include <windows.h>

#include <cstdint>
#include <string>

#include "record/boot_identity.h"

namespace {

// The system's time of day information, whole (the SDK's names the biases reserved).
struct TimeOfDay {
    LARGE_INTEGER bootTime;
    LARGE_INTEGER currentTime;
    LARGE_INTEGER timeZoneBias;
    ULONG timeZoneId;
    ULONG reserved;
    ULONGLONG bootTimeBias;
    ULONGLONG sleepTimeBias;
};
static_assert(sizeof(TimeOfDay) == 48);

constexpr ULONG kTimeOfDayClass = 3;  // SystemTimeOfDayInformation

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

}  // namespace

std::string SystemBootId() {
    // Looked up rather than linked: ntdll is in every Windows, but the program imports from
    // the documented DLLs only.
    const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    TimeOfDay time{};
    if (!query || query(kTimeOfDayClass, &time, sizeof time, nullptr) < 0) return {};
    const auto boot = static_cast<std::uint64_t>(time.bootTime.QuadPart) - time.bootTimeBias;
    return std::to_string(boot);
}

double SystemUptime() {
    // Time asleep included, as Linux's /proc/uptime.
    return static_cast<double>(::GetTickCount64()) / 1000;
}
