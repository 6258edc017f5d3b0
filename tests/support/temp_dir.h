// A temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class TempDir {
public:
    // Open to other users (mode 0755), so that a program run as nobody reaches what is in it.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Where a port linked as COM<n> in this directory is.
    std::string comPath(int n) const { return path_ + "/COM" + std::to_string(n); }

private:
    std::string path_;
};
