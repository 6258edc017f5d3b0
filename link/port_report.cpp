#include "link/port_report.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "link/uucp_lock.h"

namespace {

struct Holder {
    int pid = 0;
    std::string name;
};

std::string ComName(int n) {
    return "COM" + std::to_string(n);
}

// "DIR/COM5 -> /dev/pts/3" for a link of the ports directory, else the device path itself.
std::string DisplayPath(const std::string& path) {
    if (path.empty()) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target = resolved;
    std::free(resolved);
    return target == path ? path : path + " -> " + target;
}

std::string GroupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

// Membership as this process has it: a user added to the group only gets it at the next login.
bool InGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

std::string UserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "$USER";
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string PermissionText(const ScanAttempt& attempt) {
    struct stat device {};
    if (::stat(attempt.path.c_str(), &device) != 0)
        return "permission denied (" + std::string(std::strerror(errno)) + ")";
    const std::string group = GroupName(device.st_gid);
    const bool groupMayUse = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const std::string head = "permission denied (device group " + group + "; you are ";
    const std::string modeAdvice = "its mode " + ModeText(device.st_mode) +
                                   " does not let the group read and write it: a udev rule "
                                   "with TAG+=\"uaccess\" gives you access)";
    if (!InGroup(device.st_gid)) {
        if (!groupMayUse) return head + "not in it, and " + modeAdvice;
        return head + "not in it: add yourself to group " + group +
               " and log in again: sudo usermod -aG " + group + " " + UserName() + ")";
    }
    if (!groupMayUse) return head + "in it, but " + modeAdvice;
    return head + "in it, but something else refuses: an ACL or a security policy)";
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

void AddHolder(std::vector<Holder>& holders, int pid) {
    for (const Holder& h : holders)
        if (h.pid == pid) return;
    holders.push_back({pid, ReadFirstLine("/proc/" + std::to_string(pid) + "/comm")});
}

// The process that holds the exclusive lock: /proc/locks names it by the locked inode.
std::vector<Holder> LockHolders(const struct stat& device) {
    std::vector<Holder> holders;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not the holder
        std::istringstream fields(line);
        std::string id, kind, advisory, access, where;
        int pid = 0;
        if (!(fields >> id >> kind >> advisory >> access >> pid >> where) || pid <= 0) continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        if (major == ::major(device.st_dev) && minor == ::minor(device.st_dev) &&
            inode == device.st_ino)
            AddHolder(holders, pid);
    }
    return holders;
}

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Every process with a descriptor on the device; processes we may not look into are skipped.
std::vector<Holder> OpenHolders(const std::string& devicePath) {
    std::vector<Holder> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    while (const dirent* process = ::readdir(proc)) {
        if (!IsNumber(process->d_name)) continue;
        const std::string fdDir = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (const dirent* fd = ::readdir(fds)) {
            if (!IsNumber(fd->d_name)) continue;
            char target[4096];
            const std::string link = fdDir + "/" + fd->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0 || devicePath != std::string_view(target, length)) continue;
            AddHolder(holders, std::atoi(process->d_name));
            break;
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holders;
}

std::vector<Holder> BusyHolders(const ScanAttempt& attempt) {
    std::vector<Holder> holders;
    struct stat device {};
    char* resolved = ::realpath(attempt.path.c_str(), nullptr);
    if (resolved && ::stat(resolved, &device) == 0) {
        // The lock holder is the one that keeps us out (flock, else a UUCP lock file); without
        // a lock (the exclusive flag alone) every process that has the device open is a suspect.
        holders = LockHolders(device);
        if (holders.empty()) {
            if (const pid_t pid = UucpLockHolder(resolved)) AddHolder(holders, pid);
        }
        if (holders.empty()) holders = OpenHolders(resolved);
    }
    std::free(resolved);
    return holders;
}

std::string BusyText(const ScanAttempt& attempt) {
    const std::vector<Holder> holders = BusyHolders(attempt);
    if (holders.empty()) return "busy (another program holds it)";
    std::string text = "busy (held by ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(holders[i].pid) + " " + holders[i].name;
    }
    return text + ")";
}

std::string AttemptLine(const ScanAttempt& attempt) {
    return PortName(attempt) + ": " + DescribeAttempt(attempt);
}

}  // namespace

// A pinned device that is not in the port table has no number: its path names it.
std::string PortName(const ScanAttempt& attempt) {
    if (attempt.number <= 0) return DisplayPath(attempt.path);
    return ComName(attempt.number) + " (" + DisplayPath(attempt.path) + ")";
}

std::string DescribeAttempt(const ScanAttempt& attempt) {
    switch (attempt.result.outcome) {
        case OpenOutcome::Opened:
            return "opened";
        case OpenOutcome::NoDevice:
            return "no such device";
        case OpenOutcome::PermissionDenied:
            return PermissionText(attempt);
        case OpenOutcome::Busy:
            return BusyText(attempt);
        case OpenOutcome::NotATerminal:
            return "not a serial device";
        case OpenOutcome::OtherError:
            break;
    }
    return std::string("other error: ") + std::strerror(attempt.result.error);
}

std::string PortReport(const std::vector<ScanAttempt>& attempts) {
    std::string report;
    for (std::size_t i = 0; i < attempts.size();) {
        const ScanAttempt& attempt = attempts[i];
        // One attempt is a pinned device: the line names its path too.
        if (attempt.result.outcome != OpenOutcome::NoDevice || attempts.size() == 1) {
            report += AttemptLine(attempt) + "\n";
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < attempts.size() &&
               attempts[last + 1].result.outcome == OpenOutcome::NoDevice)
            ++last;
        report += ComName(attempt.number);
        if (last != i) report += ".." + ComName(attempts[last].number);
        report += ": no such device\n";
        i = last + 1;
    }
    if (report.empty()) return "no port tried\n";
    return report;
}

std::string PortTooltip(bool portOpen, const std::vector<ScanAttempt>& attempts) {
    if (attempts.empty()) return {};
    std::string tooltip;
    if (portOpen && attempts.back().result.outcome == OpenOutcome::Opened)
        tooltip = DisplayPath(attempts.back().path) + "\n\n";
    tooltip += "Last scan:\n" + PortReport(attempts);
    tooltip.pop_back();  // no empty last line under the tooltip
    return tooltip;
}

bool HeldByRizconfig(const ScanAttempt& attempt) {
    if (attempt.result.outcome != OpenOutcome::Busy) return false;
    const std::vector<Holder> holders = BusyHolders(attempt);
    return std::any_of(holders.begin(), holders.end(),
                       [](const Holder& h) { return h.name == kRizconfigProcessName; });
}

NoPortReason WhyNoPortOpened(const std::vector<ScanAttempt>& attempts) {
    for (const ScanAttempt& attempt : attempts) {
        if (attempt.result.outcome == OpenOutcome::PermissionDenied)
            return {NoPortCause::PermissionDenied, AttemptLine(attempt)};
        if (attempt.result.outcome == OpenOutcome::Busy)
            return {NoPortCause::Busy, AttemptLine(attempt)};
    }
    if (attempts.empty()) return {NoPortCause::NoDevice, "no port tried"};
    if (attempts.size() == 1) return {NoPortCause::NoDevice, AttemptLine(attempts.front())};
    const std::string range =
        "from " + ComName(attempts.front().number) + " down to " + ComName(attempts.back().number);
    const bool allMissing = std::all_of(attempts.begin(), attempts.end(), [](const auto& a) {
        return a.result.outcome == OpenOutcome::NoDevice;
    });
    if (allMissing) return {NoPortCause::NoDevice, "no serial device " + range};
    return {NoPortCause::NoDevice,
            "no serial port opened " + range + " (rizconfig --ports-report tells why for each)"};
}
