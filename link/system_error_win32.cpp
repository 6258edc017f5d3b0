/*
 * Fetches the system message into a fixed buffer, then trims it from the back.
 */
#include "link/system_error.h"

#include <windows.h>

std::string SystemError(unsigned long code) {
    // Zeroed so that a failed lookup leaves an empty string, which selects the numeric fallback.
    char text[256] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     text, sizeof text, nullptr);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.'))
        line.pop_back();
    return line.empty() ? "error " + std::to_string(code) : line;
}
