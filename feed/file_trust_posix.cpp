/*
 * Walks the entries that lead to a file, once as the path is written and once as realpath resolves
 * it, and asks lstat about each. The written chain shows links on the way; the resolved one shows
 * the directories they lead to. The first entry with a reason against it ends the search. A path
 * that cannot be examined gets a reason too, so a failed call never reads as "nobody could".
 */
#include "feed/file_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string Octal(mode_t mode) {
    char text[8];
    // The file type bits are masked off: 0100664 prints as 0664.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// `path` and the directories above it, up to /.
std::vector<std::string> Chain(std::string path) {
    std::vector<std::string> chain;
    while (!path.empty()) {
        chain.push_back(path);
        const std::size_t slash = path.find_last_of('/');
        // The root is its own parent, so the walk must end here: /etc/x gives /etc/x, /etc, /.
        if (slash == std::string::npos || path == "/") break;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return chain;
}

std::optional<std::string> Untrusted(const std::string& entry) {
    struct stat info {};
    // The link itself for what is named: who may change where it points.
    if (::lstat(entry.c_str(), &info) != 0)
        return entry + ": cannot be examined: " + std::strerror(errno);
    // A link's own mode means nothing: only its owner could point it elsewhere.
    if (S_ISLNK(info.st_mode)) {
        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return entry + " is a link owned by uid " + std::to_string(info.st_uid);
        return std::nullopt;
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return entry + " is owned by uid " + std::to_string(info.st_uid) +
               ", not by root or this user";
    // The exemption is for directories only: one with mode 1777 passes, one with 0775 does not.
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !sticky)
        return entry + " is writable by other users (mode " + Octal(info.st_mode) + ")";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OthersCouldChange(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return path + ": cannot be examined: " + std::strerror(errno);
    std::vector<std::string> entries;
    if (!path.empty() && path.front() == '/') entries = Chain(path);
    for (const std::string& entry : Chain(resolved))
        entries.push_back(entry);
    for (const std::string& entry : entries)
        if (auto why = Untrusted(entry)) return why;
    return std::nullopt;
}
