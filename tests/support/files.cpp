/*
 * Both helpers go through in-memory string streams and report no errors.
 */
#include "tests/support/files.h"

#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": a final newline adds no empty line, and any '\r' stays.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
