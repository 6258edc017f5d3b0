// A whole file as text, for the logs and outputs that tests look into.
#pragma once

#include <string>

// Empty when the file is missing.
std::string ReadFile(const std::string& path);
