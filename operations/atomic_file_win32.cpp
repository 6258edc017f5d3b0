// Windows: the new content goes to a temporary file beside the old one, is flushed to the disk,
// and replaces the old file in one MoveFileExW, so a collector reads the old file or the new one.
// The temporary file is made afresh under a name of this write's own (CREATE_NEW), never opened
// where something is already: the service writes as SYSTEM in ProgramData, where users may make
// files, and one planted at the name (a link, a file of theirs) would else be written through
// or, renamed into place, become theirs.
#include <windows.h>

#include <atomic>

#include "link/port_holders.h"
#include "link/wide_text.h"
#include "operations/atomic_file.h"

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return ".";
    return path.substr(0, separator + 1);
}

bool Fail(std::string& error, const std::string& what) {
    error = what + ": " + SystemErrorText(static_cast<int>(::GetLastError()));
    return false;
}

// A new file beside `path`; INVALID_HANDLE_VALUE when none could be made.
HANDLE MakeTemporary(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> made{0};
    constexpr int kTries = 100;
    for (int tries = 0; tries < kTries; ++tries) {
        temporary = path + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(::GetTickCount64() % 1000000) + "-" + std::to_string(made++) +
                    ".rizconfig-new";
        HANDLE file = ::CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool CanWriteFileAt(const std::string& path, std::string& error) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + " is a directory";
        return false;
    }
    const std::string dir = DirectoryOf(path);
    const DWORD dirAttributes = ::GetFileAttributesW(Wide(dir).c_str());
    if (dirAttributes == INVALID_FILE_ATTRIBUTES || !(dirAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(error, "cannot write in " + dir);
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error,
                         FileFlush flush) {
    const bool toDisk = flush == FileFlush::ToDisk;
    std::string temporary;
    HANDLE file = MakeTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE) return Fail(error, "cannot write in " + DirectoryOf(path));
    DWORD put = 0;
    bool done =
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &put, nullptr) &&
        put == content.size() && (!toDisk || ::FlushFileBuffers(file));
    if (!done) Fail(error, "cannot write " + path);
    ::CloseHandle(file);
    if (done && !::MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | (toDisk ? MOVEFILE_WRITE_THROUGH : 0)))
        done = Fail(error, "cannot write " + path);
    if (!done) ::DeleteFileW(Wide(temporary).c_str());
    return done;
}
