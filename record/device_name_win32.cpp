#include "record/device_name.h"

// Windows keeps no state record yet: a COM port is named as it was given.
std::string DeviceRecordName(const std::string& path) {
    return path;
}
