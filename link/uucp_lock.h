// UUCP lock files: terminal programs (minicom, cu, picocom built that way) announce that they
// hold a port with a file /var/lock/LCK..ttyUSB0 that names their process, in ASCII or as a
// binary number. rizconfig takes none of its own (flock and the exclusive flag keep it alone
// on the port) but respects theirs, so that it never writes into another program's session.
#pragma once

#include <sys/types.h>

#include <string>

// The live process, other than this one, that the lock file for the device names; 0 when there
// is no such file, or it is stale (its process is gone) or unreadable.
pid_t UucpLockHolder(const std::string& devicePath);
