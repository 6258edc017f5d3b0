// The POSIX serial layer under the link: open a port for exclusive use, set the line, count,
// read and write bytes, close. The port is polled synchronously (count what is waiting, read
// exactly that), which a raw non-blocking descriptor gives without any reader thread.
//
//   OpenSerialDevice  open, lock and set 9600 8N1 raw; owns the descriptor only on success;
//                     a port another program holds is busy, for root too, and left untouched
//   CountWaiting      received bytes waiting; 0 when the query fails (a gone device has none)
//   ReadWaiting       read at most n bytes that are already there; never blocks
//   WriteAll          write every byte, giving up at a deadline so a stuck device cannot hold
//                     the window
//   CountUnsent       bytes written but not yet taken by the device (the driver's output queue)
//   CloseSerialDevice give up exclusivity, drop unsent output, close
//   HungUp            the device has gone away (unplugged, or the far end of a pseudo-terminal
//                     closed): the line reports a hang-up or an error
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Why an open attempt failed, in the few kinds a user can act on.
enum class OpenOutcome {
    Opened,
    NoDevice,          // ENOENT, ENODEV, ENXIO: nothing there
    PermissionDenied,  // EACCES, EPERM
    Busy,              // another program holds it (EBUSY, EWOULDBLOCK from the lock)
    NotATerminal,      // the path exists but is no serial device
    OtherError,
};

struct OpenAttempt {
    int fd = -1;  // the open descriptor when outcome is Opened, else -1
    OpenOutcome outcome = OpenOutcome::NoDevice;
    int error = 0;  // errno of the step that failed
};

OpenAttempt OpenSerialDevice(const std::string& path);
int CountWaiting(int fd);
std::size_t ReadWaiting(int fd, void* buffer, std::size_t count);
bool WriteAll(int fd, const void* bytes, std::size_t count, std::chrono::milliseconds limit);
int CountUnsent(int fd);
bool IsPseudoTerminal(int fd);
void CloseSerialDevice(int fd);
bool HungUp(int fd);

OpenOutcome OutcomeOfErrno(int error);
