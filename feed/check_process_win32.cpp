// process on Windows: a pidfile's process is alive, or a process of that image name runs
// ("name" or "name.exe", in any letter case). On the check's own thread.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstring>
#include <fstream>
#include <string>

#include "feed/check_kinds.h"

namespace {

bool Alive(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // Being refused access still proves that the process exists, so it counts as alive; another
    // error counts as not running.
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code decides.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

ChildOutcome ByPidfile(const std::string& pidfile) {
    std::ifstream file(pidfile);
    if (!file) return {false, pidfile + ": cannot be read"};
    long long pid = 0;
    // The upper bound keeps the later cast to DWORD from changing the number; zero and negative
    // numbers are refused too.
    if (!(file >> pid) || pid <= 0 || pid > 0x3fffffff)
        return {false, pidfile + ": holds no process id"};
    const std::string which = "process " + std::to_string(pid) + " (" + pidfile + ")";
    if (!Alive(static_cast<DWORD>(pid))) return {false, which + " is not running"};
    return {true, which + " is running"};
}

// For the name "backup", both "Backup" and "BACKUP.EXE" match; a name already written as
// "backup.exe" matches in the first comparison.
bool SameImage(const char* image, const std::string& name) {
    if (::_stricmp(image, name.c_str()) == 0) return true;
    return ::_stricmp(image, (name + ".exe").c_str()) == 0;
}

ChildOutcome ByName(const std::string& name) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {false,
                "the processes cannot be listed (error " + std::to_string(::GetLastError()) + ")"};
    PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    std::optional<DWORD> found;
    // The check runs on a thread of this very process, which must not count as the one looked for.
    const DWORD self = ::GetCurrentProcessId();
    for (bool more = ::Process32First(snapshot, &entry); more && !found;
         more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID != self && SameImage(entry.szExeFile, name))
            found = entry.th32ProcessID;
    }
    ::CloseHandle(snapshot);
    if (!found) return {false, "no process named " + name + " is running"};
    return {true, name + " runs as process " + std::to_string(*found)};
}

}  // namespace

// A pidfile takes precedence: the name is looked at only when no pidfile is given.
ChildOutcome CheckProcess(const CheckConfig& check) {
    return check.pidfile.empty() ? ByName(check.process) : ByPidfile(check.pidfile);
}
