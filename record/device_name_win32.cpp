#include "record/device_name.h"

#include "link/port_table.h"

// Windows keeps a board's COM number across replugs: the port's name is the device's. In one
// spelling ("COM5"), so that a stop by \\.\COM5 and a feeder of \\.\com5 are of one device.
std::string DeviceRecordName(const std::string& path) {
    if (const int number = ComNumberOf(path)) return "COM" + std::to_string(number);
    return path;
}
