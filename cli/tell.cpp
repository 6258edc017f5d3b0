#include "cli/tell.h"

#include <cstdio>

#include "operations/escape.h"

void TellUnreadable(const std::string& failure, const std::string& raw) {
    std::fprintf(stderr, "rizconfig: %s; reply: \"%s\"\n", failure.c_str(), CEscaped(raw).c_str());
}

void TellWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "rizconfig: warning: %s\n", warning.c_str());
}
