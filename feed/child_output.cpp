// What a child said, as the log takes it: the same on every platform.
#include <utility>

#include "feed/child_process.h"
#include "operations/escape.h"

namespace {

constexpr std::size_t kLongestLine = 200;

}  // namespace

std::string Child::LastLine() const {
    return OneLine(kept_);
}

std::string Child::TakeOutput() {
    return std::exchange(kept_, std::string());
}

std::string OneLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    const auto newline = text.find_last_of('\n');
    if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
    std::string line = CEscaped(text);
    if (line.size() > kLongestLine) line = line.substr(0, kLongestLine) + "...";
    return line;
}
