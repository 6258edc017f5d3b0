// Where COM port numbers live on Linux. Users know the watchdog by its port number, so the
// numbers are fixed: COM1-32 are the on-board UARTs ttyS0-31 (as Wine and Cygwin count),
// COM33-40 USB-serial adapters ttyUSB0-7, COM41-50 USB CDC ports ttyACM0-9, the watchdog's
// kind. `--ports DIR` replaces the table with DIR/COMn, for tests, the demo and odd hardware.
#pragma once

#include <string>
#include <string_view>

// Device path of COM port n; empty where the table has no device for n.
std::string ComPortPath(int n);

// The number whose device is `path` (after following links), or 0 where no COM1..COM255 is.
int ComNumberOf(const std::string& path);

// From now on COMn is DIR/COMn. An empty dir restores the built-in table.
void UsePortsDirectory(const std::string& dir);
// Whether the table can be replaced so (not where the system numbers the ports itself).
bool PortsDirectorySupported();

// Whether `text` is a device path as the system writes one ("/dev/..."; "\\.\COM5").
bool IsDevicePath(std::string_view text);
