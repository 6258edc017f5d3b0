// A bare pseudo-terminal linked as COM<n> in a ports directory: a port that opens, with
// nothing behind it but what the test itself reads from and writes to its master end.
#pragma once

#include <string>

#include "sim/pty_pair.h"
#include "tests/support/temp_dir.h"

class PtyPort {
public:
    PtyPort(const TempDir& ports, int n);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    int master() const { return pty_.master; }  // non-blocking
    int slave() const { return pty_.slave; }
    const std::string& slavePath() const { return pty_.slavePath; }
    const std::string& link() const { return link_; }

private:
    rizsim::PtyPair pty_;
    std::string link_;
};
