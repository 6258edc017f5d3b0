// Port diagnostics: what the last scan met at each port, told in words a user can act on. The
// scan itself reports nothing (a port that does not open just moves it on); this module reads
// the attempts it kept (LastScanAttempts) and asks the system the rest: the device's group and
// whether the user is in it, and which process holds a busy port.
//
//   PortName          "COM5 (/dev/ttyACM4)", with where a link of the ports directory leads;
//                     a pinned device without a number by its path alone
//   DescribeAttempt   one attempt's outcome: "opened", "busy (held by 812 minicom)", ...
//   PortReport        every attempt, highest number first, one line each; a run of missing
//                     ports is one line ("COM50..COM42: no such device")
//   PortTooltip       the port label's tooltip: the open device's path, then the report
//   HeldByRizconfig   a busy port whose holder is a rizconfig (by its process name)
//   WhyNoPortOpened   for a scan that found nothing: the one line that says why, and its kind
//                     (the heartbeat start turns the kind into its exit status)
#pragma once

#include <string>
#include <vector>

#include "link/link.h"

std::string PortName(const ScanAttempt& attempt);
std::string DescribeAttempt(const ScanAttempt& attempt);
std::string PortReport(const std::vector<ScanAttempt>& attempts);
std::string PortTooltip(bool portOpen, const std::vector<ScanAttempt>& attempts);

// Every rizconfig program names its process so (the window program too).
inline constexpr const char* kRizconfigProcessName = "rizconfig";
bool HeldByRizconfig(const ScanAttempt& attempt);

enum class NoPortCause { NoDevice, PermissionDenied, Busy };

struct NoPortReason {
    NoPortCause cause = NoPortCause::NoDevice;
    std::string line;  // without the program's name, e.g. "COM41 (/dev/ttyACM0): busy (...)"
};

// The first port in scan order that was there but refused (permission or busy) decides; with
// none, nothing usable was found.
NoPortReason WhyNoPortOpened(const std::vector<ScanAttempt>& attempts);
