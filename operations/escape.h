// Bytes as a C string literal would write them, so a reply the tool could not read is shown
// whole on one line: "W060$R0" LF CR reads W060$R0\n\r, other unprintable bytes \xNN.
#pragma once

#include <string>
#include <string_view>

std::string CEscaped(std::string_view bytes);
