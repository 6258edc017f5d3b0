// Windows speaks UTF-16 in its wide calls; rizconfig's strings are UTF-8 throughout.
//
//   Wide    UTF-8 text as UTF-16, for a wide call of the system
//   Narrow  the system's UTF-16 text as UTF-8
//   FromCodePage  bytes in the system's code page (a device's text, an exception's) as UTF-16
#pragma once

#include <string>

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
std::wstring FromCodePage(const std::string& bytes);
