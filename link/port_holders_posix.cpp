/*
 * Answers the port diagnostics' questions from the system's own files and user database. A refused
 * open is explained by comparing the device's group and mode bits with the groups of this process.
 * A busy one is traced to process ids by trying the kernel's lock list, then the UUCP lock file,
 * then the open descriptors under /proc, stopping at the first source that names a process.
 * Nothing is cached, so an answer describes the system when asked, which may be later than the
 * open attempt.
 */
#include "link/port_holders.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "link/uucp_lock.h"

namespace {

// A group without an entry in the group database is shown by its number, so the text never has a
// gap.
std::string GroupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

// Membership as this process has it: a user added to the group only gets it at the next login.
bool InGroup(gid_t gid) {
    // The effective group is tested by itself because getgroups may leave it out of its list.
    if (::getegid() == gid) return true;
    // With a size of 0, getgroups only returns how many groups there are, which sizes the vector
    // for the second call.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // Only the first `got` entries were filled in, so the search ends there and not at the end of
    // the vector.
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The name goes into the usermod command shown to the user. Without a passwd entry the text
// "$USER" stands in, which the user's shell expands when the command is pasted.
std::string UserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "$USER";
}

std::string ModeText(mode_t mode) {
    // The mask drops the file type bits, so a character device with st_mode 020660 gives "0660".
    // Four octal digits and the terminator fit in the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Gives an empty string when the file cannot be read, for instance because the process has ended
// meanwhile.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Keeps one entry per process, since a process can appear in several lock lines. The name comes
// from comm, and is empty if that cannot be read.
void AddHolder(std::vector<PortHolder>& holders, int pid) {
    for (const PortHolder& h : holders)
        if (h.pid == pid) return;
    holders.push_back({pid, ReadFirstLine("/proc/" + std::to_string(pid) + "/comm")});
}

// The process that holds the exclusive lock: /proc/locks names it by the locked inode.
std::vector<PortHolder> LockHolders(const struct stat& device) {
    std::vector<PortHolder> holders;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not the holder
        std::istringstream fields(line);
        std::string id, kind, advisory, access, where;
        int pid = 0;
        // A lock line reads like "1: FLOCK ADVISORY WRITE 812 00:05:1234 0 EOF". Locks that belong
        // to an open file description are listed with pid -1, so they name no process and are
        // passed over.
        if (!(fields >> id >> kind >> advisory >> access >> pid >> where) || pid <= 0) continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        // The device numbers are in hexadecimal and the inode in decimal: "00:05:1234" is major 0,
        // minor 5, inode 1234.
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        // The kernel lists the filesystem that contains the locked inode, so st_dev is compared
        // and not st_rdev, which is the number of the serial device itself.
        if (major == ::major(device.st_dev) && minor == ::minor(device.st_dev) &&
            inode == device.st_ino)
            AddHolder(holders, pid);
    }
    return holders;
}

// Picks the process and descriptor entries out of a /proc listing; "self", "." and ".." fail, and
// so does an empty name.
bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Every process with a descriptor on the device; processes we may not look into are skipped.
std::vector<PortHolder> OpenHolders(const std::string& devicePath) {
    std::vector<PortHolder> holders;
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
            // readlink writes no terminator, so the length it returned bounds the comparison. The
            // links hold full paths, which is why devicePath must already be resolved.
            if (length <= 0 || devicePath != std::string_view(target, length)) continue;
            AddHolder(holders, std::atoi(process->d_name));
            // One matching descriptor is enough to name the process.
            break;
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holders;
}

}  // namespace

// "DIR/COM5 -> /dev/pts/3" for a link of the ports directory, else the device path itself.
std::string DisplayPath(const std::string& path) {
    if (path.empty()) return path;
    // Given a null buffer, realpath allocates the result, which is freed once copied. It fails for
    // a missing device or a dangling link, and then the path is shown as given.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target = resolved;
    std::free(resolved);
    return target == path ? path : path + " -> " + target;
}

// Combines two questions, whether the user is in the device's group and whether the mode lets that
// group in, so that joining the group is advised only where it would help.
std::string PermissionText(const ScanAttempt& attempt) {
    struct stat device {};
    if (::stat(attempt.path.c_str(), &device) != 0)
        return "permission denied (" + std::string(std::strerror(errno)) + ")";
    const std::string group = GroupName(device.st_gid);
    // Both bits are needed, as with mode 0660; 0640 or 0620 counts as no group access.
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

// Follows links first, because the lock's inode and the descriptor links belong to the real device
// and not to a COMn link. The result is empty when the path does not resolve or no source names a
// process.
std::vector<PortHolder> PortHolders(const ScanAttempt& attempt) {
    std::vector<PortHolder> holders;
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
    // Also reached when realpath failed; freeing a null pointer does nothing.
    std::free(resolved);
    return holders;
}

std::string SystemErrorText(int error) {
    return std::strerror(error);
}
