// What Windows tells about a port that did not open. It names no process that holds a port;
// only a rizconfig's own mark (a named mutex) is known, and then the holder is a rizconfig.
#include <windows.h>

#include "link/hold_mark_win32.h"
#include "link/port_holders.h"

std::string DisplayPath(const std::string& path) {
    return path;
}

std::string PermissionText(const ScanAttempt&) {
    return "permission denied";
}

std::vector<PortHolder> PortHolders(const ScanAttempt& attempt) {
    const std::string name = HoldMarkName(attempt.path);
    HANDLE mark = ::OpenMutexW(SYNCHRONIZE, FALSE, std::wstring(name.begin(), name.end()).c_str());
    if (mark == nullptr) return {};
    ::CloseHandle(mark);
    return {{0, "rizconfig"}};
}

std::string SystemErrorText(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    for (DWORD i = 0; i < length; ++i) {
        // The system's text ends in a full stop and a line end; kept ASCII for the console.
        if (text[i] == L'\r' || text[i] == L'\n') break;
        result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    if (text) ::LocalFree(text);
    if (!result.empty() && result.back() == '.') result.pop_back();
    if (result.empty()) result = "error " + std::to_string(error);
    return result;
}
