/*
 * Turns unix seconds into text in the machine's local time zone, with one shared formatter behind
 * the three layouts.
 */
#include "feed/state_times.h"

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
    const std::string stamp = Local(at, "%Y-%m-%dT%H:%M:%S%z");
    // strftime reports 0 when the text does not fit, which leaves an empty stamp; the second
    // substr below would throw on it.
    if (stamp.size() < 2) return stamp;
    // +0100 -> +01:00
    return stamp.substr(0, stamp.size() - 2) + ":" + stamp.substr(stamp.size() - 2);
}
