// process: a pidfile whose process is alive (not a zombie), or a process of that name
// (/proc/PID/comm, or the file name of its argv[0] for names longer than comm keeps). Run in a
// forked child, which is never the process looked for.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "feed/check_kinds.h"
#include "feed/small_file.h"

namespace {

// Empty when it cannot be read (the process has gone).
std::string ReadFile(const std::string& path) {
    return ReadSmallFile(path.c_str()).value_or("");
}

// A zombie has ended; only its parent has not looked yet.
bool Alive(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

ChildOutcome ByPidfile(const std::string& pidfile) {
    std::ifstream file(pidfile);
    if (!file) return {false, pidfile + ": " + std::strerror(errno)};
    long long pid = 0;
    if (!(file >> pid) || pid <= 0 || pid > 0x3fffffff)
        return {false, pidfile + ": holds no process id"};
    const std::string which = "process " + std::to_string(pid) + " (" + pidfile + ")";
    if (!Alive(static_cast<pid_t>(pid))) return {false, which + " is not running"};
    return {true, which + " is running"};
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ChildOutcome ByName(const std::string& name) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return {false, std::string("/proc: ") + std::strerror(errno)};
    const pid_t self = ::getpid();
    std::optional<pid_t> found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const pid_t pid = static_cast<pid_t>(std::atoll(entry->d_name));
        if (pid == self) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::string comm = ReadFile(dir + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        std::string argv0 = ReadFile(dir + "/cmdline");
        argv0 = argv0.substr(0, argv0.find('\0'));
        if ((comm == name || BaseName(argv0) == name) && Alive(pid)) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    if (!found) return {false, "no process named " + name + " is running"};
    return {true, name + " runs as process " + std::to_string(*found)};
}

}  // namespace

ChildOutcome CheckProcess(const CheckConfig& check) {
    return check.pidfile.empty() ? ByName(check.process) : ByPidfile(check.pidfile);
}
