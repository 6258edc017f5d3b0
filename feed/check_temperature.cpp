// temperature: a thermal zone (/sys/class/thermal/thermal_zone*/temp) or hwmon input
// (/sys/class/hwmon/hwmon*/temp*_input), both in millidegrees Celsius. Run in a forked child:
// some sensors answer slowly.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "feed/check_kinds.h"

ChildOutcome CheckTemperature(const CheckConfig& check) {
    std::ifstream file(check.input);
    if (!file) return {false, check.input + ": " + std::strerror(errno)};
    long long milli = 0;
    if (!(file >> milli)) return {false, check.input + ": holds no temperature"};
    const double celsius = static_cast<double>(milli) / 1000;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f degrees C (at most %g)", celsius, check.maxCelsius);
    return {celsius <= check.maxCelsius, check.input + ": " + text};
}
