// file-age on Windows: a file was modified within max_age. On the check's own thread: a file on
// a share that does not answer must not hold the feeder.
#include <cstdio>
#include <filesystem>

#include "feed/check_kinds.h"

ChildOutcome CheckFileAge(const CheckConfig& check) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(check.path, error);
    if (error) return {false, check.path + ": " + error.message()};
    const auto now = std::filesystem::file_time_type::clock::now();
    const double age = std::chrono::duration<double>(now - modified).count();
    const double maxAge = static_cast<double>(check.maxAge.count()) / 1000;
    char text[160];
    std::snprintf(text, sizeof text, "modified %.0f s ago (at most %g s)", age < 0 ? 0 : age,
                  maxAge);
    return {age <= maxAge, check.path + ": " + text};
}
