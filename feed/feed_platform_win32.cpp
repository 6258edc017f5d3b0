/*
 * Answers the same platform questions through the Windows API and std::filesystem. The functions
 * share no state; paths come and go as narrow strings, and only the system directory is fetched as
 * wide text and converted.
 */
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "feed/feed_config.h"
#include "link/wide_text.h"

const char* const kDefaultFeedConfig = "C:\\ProgramData\\rizconfig\\feed.toml";
// No signal reads the file again here (a service is restarted instead): one that never comes.
const int kReloadSignal = 0;

// A drive's root or a share: C:\dir or \\server\share; never relative to a current directory.
bool AbsolutePathHere(const std::string& path) {
    // The slash after the colon is required because C:dir is relative to the drive's current
    // directory. The cast is needed since isalpha is undefined for negative char values.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
    return drive || share;
}

std::optional<std::string> WhyNotRunnable(const std::string& program) {
    std::error_code error;
    // The overload with an error code reports a failure in `error` instead of throwing.
    const auto status = std::filesystem::status(program, error);
    if (error) return "cannot be run: " + error.message();
    if (!std::filesystem::is_regular_file(status)) return "is not an executable file";
    return std::nullopt;
}

std::optional<std::string> KindElsewhere(CheckKind kind) {
    if (kind == CheckKind::Unit || kind == CheckKind::Load || kind == CheckKind::Temperature)
        return "is a check of Linux: not on this system";
    return std::nullopt;
}

std::string ResolvedPath(const std::string& path) {
    return path;
}

std::optional<std::vector<std::string>> DefaultRebootCommand(std::string& why) {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    // The call returns 0 when it fails and the size needed when the buffer is too small, so only a
    // length below MAX_PATH means `system` was filled.
    if (length == 0 || length >= MAX_PATH) {
        why = "the system directory is not known";
        return std::nullopt;
    }
    // A full path, such as C:\Windows\System32\shutdown.exe, keeps PATH out of the choice of
    // program.
    return std::vector<std::string>{Narrow(std::wstring(system, length)) + "\\shutdown.exe", "/r",
                                    "/t", "0"};
}
