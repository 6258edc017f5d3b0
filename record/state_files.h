// Files in the state directory. rizconfig writes there as root while the units' dynamic user
// (and so every command a check runs) can write there too: a link planted in its place must not
// send a root write (or a read shown back) to a file of someone else's choosing. So every file
// there is opened without following a link at its name, and made with tight modes; the record
// itself is replaced through an exclusively made temporary file (operations/atomic_file.h).
//
//   MakeStateDirectory   the directory (mode 0755) when it is missing; its parent must exist
//   OpenStateFile        open(2) with O_NOFOLLOW and O_CLOEXEC added: a link fails with ELOOP
//   ReadStateFile        a whole file, read the same way; false with errno set when it cannot
#pragma once

#include <string>

bool MakeStateDirectory(std::string& error);
int OpenStateFile(const std::string& path, int flags, unsigned mode = 0600);
bool ReadStateFile(const std::string& path, std::string& text);
