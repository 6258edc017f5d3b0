#include "record/state_times.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace {

std::string Local(StateTime at, const char* format) {
    const std::time_t when = static_cast<std::time_t>(at);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace

std::string ClockTime(StateTime at) {
    return Local(at, "%H:%M");
}

std::string DayAndTime(StateTime at) {
    return Local(at, "%Y-%m-%d %H:%M");
}

std::string IsoTime(StateTime at) {
    // The offset from the local and the universal time of the same moment, not from "%z":
    // Windows' C library writes the zone's name there.
    const std::time_t when = static_cast<std::time_t>(at);
    std::tm local{}, universal{};
    ::localtime_r(&when, &local);
    ::gmtime_r(&when, &universal);
    const long days = local.tm_yday - universal.tm_yday;
    // A year boundary between them: the local day is one before or after.
    const long dayShift = local.tm_year == universal.tm_year ? days : (days > 0 ? -1 : 1);
    const long offset = ((dayShift * 24 + local.tm_hour - universal.tm_hour) * 60 + local.tm_min -
                         universal.tm_min);
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return Local(at, "%Y-%m-%dT%H:%M:%S") + zone;
}
