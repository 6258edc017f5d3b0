// A whole file as text, and text as lines, for the logs and outputs that tests look into.
#pragma once

#include <string>
#include <vector>

// Empty when the file is missing.
std::string ReadFile(const std::string& path);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);
