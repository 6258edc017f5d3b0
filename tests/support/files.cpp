/*
 * Reads a whole file unaltered; one that cannot be opened gives an empty string.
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
