/*
 * Each conversion calls the system twice, first without a buffer to learn the length and then to
 * fill a string of exactly that size, with explicit lengths so that no terminator is counted.
 */
#include "link/wide_text.h"

#include <windows.h>

std::wstring Wide(const std::string& text) {
    // The call treats a length of zero as an error, so empty text is answered before it.
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // The size is in bytes, not characters: one UTF-16 unit such as U+00E9 needs 2 bytes here.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

std::wstring FromCodePage(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                          size);
    return wide;
}
