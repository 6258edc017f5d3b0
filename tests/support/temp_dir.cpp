/*
 * Creates a uniquely named directory and removes its whole tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "riztest.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so the string must be writable.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The canonical path, as the link's reports show it.
    path_ = std::filesystem::canonical(pattern).string();
    ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
