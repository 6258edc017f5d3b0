/*
 * Compares fully resolved paths, not names: the first by-id link that leads to the same node gives
 * the name, and the node itself is the fallback.
 */
#include "record/device_name.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string ByIdDirectory() {
    const char* given = std::getenv("RIZCONFIG_BY_ID_DIR");
    return given && *given ? given : "/dev/serial/by-id";
}

}  // namespace

std::string DeviceRecordName(const std::string& path) {
    if (path.empty()) return {};
    const std::string node = Resolved(path);
    // Sorted: a board with two links is named by the same one every time.
    std::set<std::string> links;
    std::error_code error;
    // With an error code passed, a directory that does not open gives an empty walk, so the node's
    // path is returned.
    for (const auto& entry : std::filesystem::directory_iterator(ByIdDirectory(), error)) {
        const std::string link = entry.path().string();
        if (Resolved(link) == node) links.insert(link);
    }
    return links.empty() ? node : *links.begin();
}
