/*
 * Opens the pair and links its slave end under the COM name; a failure of either is recorded
 * against the test without throwing.
 */
#include "tests/support/pty_port.h"

#include <gtest/gtest.h>

PtyPort::PtyPort(const TempDir& ports, int n) : link_(ports.comPath(n)) {
    if (auto pty = rizsim::OpenPtyPair()) pty_ = *pty;
    if (pty_.master < 0 || !rizsim::PlaceLink(pty_.slavePath, link_)) {
        ADD_FAILURE() << "no pseudo-terminal for COM" << n;
    }
}

PtyPort::~PtyPort() {
    rizsim::ClosePtyPair(pty_);
}
