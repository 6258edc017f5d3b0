// Windows: a file planted as a link (a symbolic link, a junction) is a reparse point; every file
// of the directory is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and refused when it is
// one, so that the service's writes and reads stay in its directory.
#include <windows.h>

#include "link/system_error.h"
#include "link/wide_text.h"
#include "record/state.h"
#include "record/state_files.h"

namespace {

std::string Variable(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, value.data(), MAX_PATH);
    if (length >= MAX_PATH) {
        value.resize(length);
        length = ::GetEnvironmentVariableW(name, value.data(), length);
    }
    value.resize(length < value.size() ? length : 0);
    return Narrow(value);
}

// A handle of `path` opened as itself; INVALID_HANDLE_VALUE when it cannot be (`code` is then
// the system's error) or is a link or a directory (`code` 0), with the reason in `error`.
HANDLE OpenAsItself(const std::string& path, DWORD access, DWORD disposition, std::string& error,
                    DWORD& code) {
    code = 0;
    HANDLE file = ::CreateFileW(
        Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        code = ::GetLastError();
        error = SystemError(code);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        code = ::GetLastError();
        error = SystemError(code);
    } else if (information.dwFileAttributes &
               (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        error = "not a plain file (a link or a directory)";
    } else if (::GetFileType(file) != FILE_TYPE_DISK) {
        error = "not a file on a disk";
    } else {
        return file;
    }
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Beside the service's file and log (feed/feed_platform_win32.cpp), at the same fixed place:
// %ProgramData% is not the same for every account (wine gives a service C:\users\Public), and
// the service and the owner's `stop` must find one record.
std::string StateDirectory() {
    const std::string given = Variable(L"STATE_DIRECTORY");
    return given.empty() ? "C:\\ProgramData\\rizconfig" : given;
}

std::string StateFilePath(const std::string& name) {
    return StateDirectory() + "\\" + name;
}

bool MakeStateDirectory(std::string& error) {
    const std::string dir = StateDirectory();
    if (::CreateDirectoryW(Wide(dir).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    error = "cannot make " + dir + ": " + SystemError(::GetLastError());
    return false;
}

FileRead ReadStateFile(const std::string& path, std::string& text, std::string& error) {
    DWORD code = 0;
    HANDLE file = OpenAsItself(path, GENERIC_READ, OPEN_EXISTING, error, code);
    if (file == INVALID_HANDLE_VALUE) {
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            error.clear();
            return FileRead::Missing;
        }
        return FileRead::Failed;
    }
    text.clear();
    char buffer[8192];
    DWORD got = 0;
    bool read = true;
    while ((read = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
        text.append(buffer, got);
    if (!read) error = SystemError(::GetLastError());
    ::CloseHandle(file);
    return read ? FileRead::Read : FileRead::Failed;
}

StateFileLock::StateFileLock(const std::string& path) : path_(path) {
    std::string why;
    DWORD code = 0;
    HANDLE file = OpenAsItself(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, why, code);
    if (file == INVALID_HANDLE_VALUE)
        error_ = "cannot open " + path + ": " + why;
    else
        handle_ = reinterpret_cast<std::intptr_t>(file);
}

StateFileLock::~StateFileLock() {
    // Closing the handle lets go of its lock.
    if (Opened()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool StateFileLock::Take(bool wait) {
    OVERLAPPED first{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(reinterpret_cast<HANDLE>(handle_), flags, 0, 1, 0, &first)) return true;
    error_ = "cannot lock " + path_ + ": " + SystemError(::GetLastError());
    return false;
}
