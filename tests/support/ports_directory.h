// The link's scan over a temporary ports directory: the directory that the link's port table
// points at while it lives, a scan from a given number, and what the scan met at one port.
#pragma once

#include "link/link.h"
#include "tests/support/temp_dir.h"

// A temporary ports directory that the link scans instead of the machine's serial ports.
class PortsDirectory : public TempDir {
public:
    PortsDirectory();
    ~PortsDirectory();
};

// Scans from COM<start> down, as the window's opening does.
void Scan(int start);

// What the last scan met at COM<number>; null when it did not try that port.
const ScanAttempt* AttemptOn(int number);
