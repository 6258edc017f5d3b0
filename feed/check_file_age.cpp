// file-age: a workload's own heartbeat file or log was modified within max_age. Run in a
// forked child: a stat on a file system that hangs must not hold the feeder.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "feed/check_kinds.h"

ChildOutcome CheckFileAge(const CheckConfig& check) {
    struct stat info {};
    if (::stat(check.path.c_str(), &info) != 0)
        return {false, check.path + ": " + std::strerror(errno)};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double age = static_cast<double>(now.tv_sec - info.st_mtim.tv_sec) +
                       static_cast<double>(now.tv_nsec - info.st_mtim.tv_nsec) / 1e9;
    const double maxAge = static_cast<double>(check.maxAge.count()) / 1000;
    char text[160];
    std::snprintf(text, sizeof text, "modified %.0f s ago (at most %g s)", age < 0 ? 0 : age,
                  maxAge);
    return {age <= maxAge, check.path + ": " + text};
}
