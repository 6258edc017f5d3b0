// What the system can tell about a port that did not open, for the port diagnostics: the path a
// user knows it by, why this user may not open it, which processes hold it, and an error's text.
// Each platform asks its own system (the device files and /proc, or the Windows objects).
//
//   DisplayPath      "DIR/COM5 -> /dev/pts/3" for a link, else the path itself
//   PermissionText   "permission denied (...)" with what the user can do about it
//   PortHolders      the processes that hold the port (or keep us out of it), if known
//   SystemErrorText  an error number of the open attempt in words
#pragma once

#include <string>
#include <vector>

#include "link/link.h"

struct PortHolder {
    int pid = 0;  // 0 when the system does not tell
    std::string name;
};

std::string DisplayPath(const std::string& path);
std::string PermissionText(const ScanAttempt& attempt);
std::vector<PortHolder> PortHolders(const ScanAttempt& attempt);
std::string SystemErrorText(int error);
