/*
 * Shapes plain strings for display without any toolkit, so that each window can convert the result
 * to its own string type.
 */
#include "window/error_text.h"

std::string ApplicationTitleOf(std::string_view executablePath) {
    const std::size_t slash = executablePath.find_last_of("/\\");
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    // Without a dot, find gives npos and the whole name stays. "/opt/RIZ.Tool.bin" becomes "RIZ"
    // here and "Riz" after the loop.
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i)
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    return title;
}

std::string WithFullStopAdded(std::string_view message) {
    std::string shown(message);
    // Compared as unsigned, so a last byte of 0x80 or more, as in a UTF-8 letter, also gets the
    // full stop. "?" (0x3F) gets one, "!" (0x21) does not.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
    return shown;
}

std::string_view FirstLineOfText(std::string_view text) {
    return text.substr(0, text.find_first_of("\n\r"));
}
