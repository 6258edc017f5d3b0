/*
 * Writes a lock file for the device a link resolves to, unlinks it on destruction, and supplies
 * the id of an ended process.
 */
#include "tests/support/uucp_lock_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

UucpLockFile::UucpLockFile(const std::string& link, pid_t pid, Form form) {
    char* device = ::realpath(link.c_str(), nullptr);
    // path_ stays empty, so the destructor unlinks nothing.
    if (!device) return;
    std::string name = device;
    std::free(device);
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    // /dev/pts/3 becomes pts_3, a single file name.
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = "/var/lock/LCK.." + name;
    std::ofstream file(path_, std::ios::binary);
    if (form == Form::Binary) {
        const std::int32_t binary = pid;
        file.write(reinterpret_cast<const char*>(&binary), sizeof binary);
    } else {
        char ascii[16];
        std::snprintf(ascii, sizeof ascii, "%10d\n", static_cast<int>(pid));
        file << ascii;
    }
    file.close();
    // Read after the close, so a failed open, write or flush all show.
    written_ = file.good();
}

UucpLockFile::~UucpLockFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // waitpid has reaped the child, so no zombie keeps the id.
    return child;
}
