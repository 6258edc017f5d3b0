#include "feed/feed_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info {};
    return ::fstat(2, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

void FeedLog(LogPriority priority, const std::string& line) {
    static const bool journal = StderrIsJournal();
    if (journal)
        std::fprintf(stderr, "<%d>%s\n", static_cast<int>(priority), line.c_str());
    else
        std::fprintf(stderr, "rizconfig: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string SecondsText(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000);
    return text;
}
