/*
 * Answers the feeder's platform questions through POSIX calls, with systemd's systemctl for the
 * reboot. The functions share no state and can be called in any order.
 */
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "feed/child_process.h"
#include "feed/feed_config.h"

const char* const kDefaultFeedConfig = "/etc/rizconfig/feed.toml";
const int kReloadSignal = SIGHUP;

bool AbsolutePathHere(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::optional<std::string> WhyNotRunnable(const std::string& program) {
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0)
        return "cannot be run: " + std::string(std::strerror(errno));
    // Directories commonly carry the execute bit too, so access alone would let one pass. stat
    // follows links, so a link to a program is accepted.
    if (!S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0)
        return "is not an executable file";
    return std::nullopt;
}

std::optional<std::string> KindElsewhere(CheckKind kind) {
    if (kind == CheckKind::Service) return "is a check of Windows: not on this system";
    return std::nullopt;
}

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails on a path that does not exist; the text then comes back unchanged, so the
    // caller has something to compare either way.
    return ::realpath(path.c_str(), resolved) ? resolved : path;
}

std::optional<std::vector<std::string>> DefaultRebootCommand(std::string& why) {
    const std::optional<std::string> systemctl = FindOnPath("systemctl");
    if (!systemctl) {
        // `why` is written only on this failing branch.
        why = "systemctl is not on PATH";
        return std::nullopt;
    }
    return std::vector<std::string>{*systemctl, "reboot"};
}
