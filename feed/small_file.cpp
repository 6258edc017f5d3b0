#include "feed/small_file.h"

#include <cstdio>

std::optional<std::string> ReadSmallFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return std::nullopt;
    // Unbuffered: each fread below is one read of the file itself.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return text;
}
