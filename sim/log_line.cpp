/*
 * Turns a moment, raw bytes and a cycle state number into text for a log line. The functions share
 * no state and each builds its own string, so threads can call them at the same time.
 */
#include "sim/log_line.h"

#include <time.h>

#include <cstdio>

namespace rizsim {

std::string TimeStamp(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    // The remainder of the whole count since the epoch is the part within the second: 12345 ms
    // leaves 345.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

std::string EscapeBytes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would print as FFFFFFE9; taken
        // as unsigned it gives \xE9.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                // Without the doubling, a received backslash followed by n would look the same as
                // an LF.
                out += "\\\\";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7f) {
                    out += c;
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    out += hex;
                }
        }
    }
    return out;
}

std::string StateName(int state) {
    switch (state) {
        case 1:
            return "Initializing";
        case 2:
            return "Waiting for start";
        case 3:
            return "Waiting for \"aLive\"";
        case 4:
            return "Reset or Power Cut";
        case 5:
            return "Suspend / Prog.";
        default:
            return "unknown";
    }
}

}  // namespace rizsim
