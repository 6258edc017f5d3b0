// disk on Windows: the volume of a path has the free space asked for (as this user may use it)
// and takes a small file. Windows counts no inodes: min_free_inodes is not looked at. On the
// check's own thread: a volume that hangs must not hold the feeder.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "feed/check_kinds.h"

namespace {

// Makes, writes, flushes and removes a file in `dir`; the error, or empty.
std::string TryWrite(const std::string& dir) {
    const std::string name = dir + (dir.ends_with("\\") ? "" : "\\") + ".rizconfig-feed-" +
                             std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetCurrentThreadId());
    HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Where this user may not write, the free space is all there is to look at.
        if (error == ERROR_ACCESS_DENIED) return {};
        return "cannot make a file (error " + std::to_string(error) + ")";
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, "x", 1, &written, nullptr) && written == 1 && ::FlushFileBuffers(file);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return ok ? "" : "cannot write a file (error " + std::to_string(error) + ")";
}

}  // namespace

ChildOutcome CheckDisk(const CheckConfig& check) {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExA(check.path.c_str(), &available, &total, &free))
        return {false, check.path + ": the free space cannot be read (error " +
                           std::to_string(::GetLastError()) + ")"};
    const long long mib = static_cast<long long>(available.QuadPart / (1024 * 1024));
    std::string line = check.path + ": " + std::to_string(mib) + " MiB free";
    if (check.minFreeMib && mib < *check.minFreeMib)
        return {false, line + " (at least " + std::to_string(*check.minFreeMib) + ")"};
    std::error_code error;
    if (std::filesystem::is_directory(check.path, error)) {
        const std::string why = TryWrite(check.path);
        if (!why.empty()) return {false, check.path + ": " + why};
    }
    return {true, line};
}
