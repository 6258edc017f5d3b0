/*
 * Writes log lines to stderr or to a file set by LogToFile, each flushed at once, in a form that
 * suits the reader: a priority for the journal, a local time in a file, the program's name
 * elsewhere.
 */
#include "feed/feed_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// systemd sets JOURNAL_STREAM to the device and inode of the journal's stream. Comparing them with
// descriptor 2 tells whether stderr was redirected since.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info {};
    return ::fstat(2, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// Not closed here; null sends lines to stderr.
std::FILE* logFile = nullptr;

// "2026-12-18 04:50:01", the time of a line in a log file of its own.
std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

void LogToFile(std::FILE* file) {
    logFile = file;
}

void FeedLog(LogPriority priority, const std::string& line) {
    // Worked out once, at the first line logged.
    static const bool journal = StderrIsJournal();
    std::FILE* out = logFile ? logFile : stderr;
    if (journal && !logFile)
        std::fprintf(out, "<%d>%s\n", static_cast<int>(priority), line.c_str());
    else if (logFile)
        std::fprintf(out, "%s %s\n", LocalTimeText().c_str(), line.c_str());
    else
        std::fprintf(out, "rizconfig: %s\n", line.c_str());
    std::fflush(out);
}

std::string SecondsText(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000);
    return text;
}
