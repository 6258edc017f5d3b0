/*
 * Passes over the bytes once, using a named escape where there is one, the character itself if
 * printable and hex otherwise.
 */
#include "operations/escape.h"

#include <cstdio>

std::string CEscaped(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        switch (c) {
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            default:
                // Where char is signed, bytes from 0x80 up are negative and fail the first test;
                // the cast below makes 0xE9 print as two digits, not sign-extended.
                if (c >= 0x20 && c < 0x7F) {
                    text += c;
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
                    text += hex;
                }
        }
    }
    return text;
}
