/*
 * Points the link's port table at a temporary directory, runs the scan and looks up its recorded
 * attempts.
 */
#include "tests/support/ports_directory.h"

#include "link/port_table.h"

PortsDirectory::PortsDirectory() {
    UsePortsDirectory(path());
}

PortsDirectory::~PortsDirectory() {
    // Done before the base destructor removes the directory.
    UsePortsDirectory({});
}

void Scan(int start) {
    PortNumber = start;
    OpenFirstComPort(PortNumber);
}

const ScanAttempt* AttemptOn(int number) {
    for (const auto& attempt : LastScanAttempts()) {
        if (attempt.number == number) return &attempt;
    }
    return nullptr;
}
