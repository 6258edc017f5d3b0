// Windows: the new content goes to a temporary file beside the old one, is flushed to the disk,
// and replaces the old file in one MoveFileExW, so a collector reads the old file or the new one.
#include <windows.h>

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
    const std::string temporary = path + ".rizconfig-new";
    HANDLE file = ::CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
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
