// The Windows serial layer: CreateFileW on \\.\COMn with share mode 0, the driver's DCB with
// 9600 8N1 set in it, and time-outs so that a read returns at once with what is waiting and a
// write gives up at its limit. Handles travel as ints (HandleToLong): the system keeps kernel
// handles within 32 bits so that 32- and 64-bit processes can share them.
#include <windows.h>

#include <map>

#include "link/hold_mark_win32.h"
#include "link/serial_port.h"
#include "link/wide_text.h"

namespace {

// Each open port's mark that rizconfig holds it: a named mutex, which every rizconfig looks
// for before it opens a port. Windows itself refuses a second open of a port opened with share
// mode 0, but wine lets it through; the mark keeps a second rizconfig off the port on both and
// tells it that the holder is a rizconfig (which it then asks through the relay).
std::map<int, HANDLE> holdMarks;

HANDLE FromInt(int fd) {
    return LongToHandle(fd);
}

OpenAttempt Failed(DWORD error) {
    return {-1, OutcomeOfErrno(static_cast<int>(error)), static_cast<int>(error)};
}

// 9600 baud, 8 data bits, no parity, one stop bit; every other member as the driver has it.
// Failures are not looked at: a port that takes no settings still gets its frames.
void SetLine(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) return;
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;  // the only mode Windows has
    ::SetCommState(port, &dcb);
}

// A read returns at once with what is already there; a write waits at most `writeLimit`.
void SetTimeouts(HANDLE port, std::chrono::milliseconds writeLimit) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeLimit.count());
    ::SetCommTimeouts(port, &timeouts);
}

constexpr auto kDefaultWriteLimit = std::chrono::milliseconds(1000);

}  // namespace

std::string PortObjectName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('\\') + 1);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

std::string HoldMarkName(const std::string& path) {
    return "Global\\rizconfig-port-" + PortObjectName(path);
}

OpenOutcome OutcomeOfErrno(int error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_SUCCESS:
            return OpenOutcome::Opened;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DEV_NOT_EXIST:
            return OpenOutcome::NoDevice;
        // A port that another program holds is refused as access denied.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenOutcome::Busy;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return OpenOutcome::NotATerminal;
        default:
            return OpenOutcome::OtherError;
    }
}

OpenAttempt OpenSerialDevice(const std::string& path) {
    if (path.empty()) return Failed(ERROR_FILE_NOT_FOUND);
    // The mark first: a port that another rizconfig holds is left untouched (under wine the
    // open below would succeed, and the line's settings change under the holder).
    HANDLE mark = ::CreateMutexW(nullptr, FALSE, Wide(HoldMarkName(path)).c_str());
    if (mark == nullptr) return Failed(::GetLastError());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mark);
        return Failed(ERROR_ACCESS_DENIED);
    }
    HANDLE port = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(mark);
        return Failed(error);
    }
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!::GetCommState(port, &probe)) {
        // Something that opens but is no serial port (a file named like one).
        const DWORD error = ::GetLastError();
        ::CloseHandle(port);
        ::CloseHandle(mark);
        return {-1, OpenOutcome::NotATerminal, static_cast<int>(error)};
    }
    SetLine(port);
    SetTimeouts(port, kDefaultWriteLimit);
    const int fd = HandleToLong(port);
    holdMarks[fd] = mark;
    return {fd, OpenOutcome::Opened, 0};
}

int CountWaiting(int fd) {
    DWORD errors = 0;
    COMSTAT status{};
    // After an unplug the query fails: a gone device has nothing to read, and a drain must end.
    if (!::ClearCommError(FromInt(fd), &errors, &status)) return 0;
    return static_cast<int>(status.cbInQue);
}

std::size_t ReadWaiting(int fd, void* buffer, std::size_t count) {
    if (count == 0) return 0;
    DWORD got = 0;
    if (!::ReadFile(FromInt(fd), buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return got;
}

bool WriteAll(int fd, const void* bytes, std::size_t count, std::chrono::milliseconds limit) {
    if (count == 0) return true;
    HANDLE port = FromInt(fd);
    SetTimeouts(port, limit);
    DWORD put = 0;
    const bool done = ::WriteFile(port, bytes, static_cast<DWORD>(count), &put, nullptr) != 0;
    if (limit != kDefaultWriteLimit) SetTimeouts(port, kDefaultWriteLimit);
    // A write that timed out succeeds with fewer bytes: not all of them went out.
    return done && put == count;
}

int CountUnsent(int fd) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(FromInt(fd), &errors, &status)) return 0;
    return static_cast<int>(status.cbOutQue);
}

bool IsPseudoTerminal(int) {
    return false;
}

void CloseSerialDevice(int fd) {
    if (fd == -1) return;
    ::CloseHandle(FromInt(fd));
    const auto mark = holdMarks.find(fd);
    if (mark != holdMarks.end()) {
        ::CloseHandle(mark->second);
        holdMarks.erase(mark);
    }
}

bool HungUp(int fd) {
    // The driver of a port whose device has gone fails every status query (wine: error 21,
    // "not ready"; usbser: "bad command" or "access denied"), while a silent device's does not.
    DWORD errors = 0;
    COMSTAT status{};
    return !::ClearCommError(FromInt(fd), &errors, &status);
}
