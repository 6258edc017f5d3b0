// Files in the state directory. On Linux rizconfig writes there as root while the units'
// dynamic user (and so every command a check runs) can write there too; on Windows the service
// writes there as LocalSystem in a directory under ProgramData, where users may make files. A
// link planted in a file's place must not send a privileged write (or a read shown back) to a
// file of someone else's choosing. So every file there is opened without following a link at its
// name, and made with tight modes; the record itself is replaced through an exclusively made
// temporary file (operations/atomic_file.h).
//
//   StateDirectory       (record/state.h) Linux: $STATE_DIRECTORY (systemd's StateDirectory=;
//                        tests use it too), else /var/lib/rizconfig. Windows: $STATE_DIRECTORY,
//                        else C:\ProgramData\rizconfig (where the service's file and log are)
//   StateFilePath        a file of that directory, by its name
//   MakeStateDirectory   the directory (mode 0755) when it is missing; its parent must exist
//   OpenStateFile        Linux: open(2) with O_NOFOLLOW and O_CLOEXEC added: a link fails with
//                        ELOOP (the feeders' claims)
//   ReadStateFile        a whole file, opened the same way; Missing when there is none, Failed
//                        with the reason in `error` when it cannot be read
//   StateFileLock        an exclusive lock on a file of the directory, made when missing (flock,
//                        LockFileEx): held until the object ends, or the process however it ends
#pragma once

#include <cstdint>
#include <string>

std::string StateFilePath(const std::string& name);
bool MakeStateDirectory(std::string& error);
int OpenStateFile(const std::string& path, int flags, unsigned mode = 0600);

enum class FileRead { Read, Missing, Failed };
FileRead ReadStateFile(const std::string& path, std::string& text, std::string& error);

class StateFileLock {
public:
    // Opens (makes) the lock file; Error() says why when it could not.
    explicit StateFileLock(const std::string& path);
    ~StateFileLock();
    StateFileLock(const StateFileLock&) = delete;
    StateFileLock& operator=(const StateFileLock&) = delete;

    bool Opened() const { return handle_ != -1; }
    // Takes the lock: `wait` for it as long as it takes, or try once. False with Error() set
    // when it was not taken.
    bool Take(bool wait);
    const std::string& Error() const { return error_; }

private:
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
    std::string path_;
    std::string error_;
};
