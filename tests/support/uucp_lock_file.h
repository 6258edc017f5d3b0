// The lock file a terminal program (minicom, cu) leaves in /var/lock while it holds a port:
// LCK.. and the device's name under /dev, holding a process id in ASCII or as a binary number.
#pragma once

#include <sys/types.h>

#include <string>

class UucpLockFile {
public:
    enum class Form { Ascii, Binary };

    // For the device behind `link`, naming `pid`; removed when this goes.
    UucpLockFile(const std::string& link, pid_t pid, Form form = Form::Ascii);
    ~UucpLockFile();
    UucpLockFile(const UucpLockFile&) = delete;
    UucpLockFile& operator=(const UucpLockFile&) = delete;

    // False where /var/lock takes no files from this process.
    bool Written() const { return written_; }

private:
    std::string path_;
    bool written_ = false;
};

// A process id that nothing has any more.
pid_t EndedProcess();
