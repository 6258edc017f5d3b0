#include "window/display_loss.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "link/link.h"
#include "link/serial_port.h"

namespace {

bool armed = false;
int statusAtExit = 0;

void ReleasePortAndEnd() {
    if (!armed) return;
    armed = false;
    // Straight to the descriptor: the link's release drains with event pumping.
    if (PortOpen && PortHandle != kInvalidHandle) CloseSerialDevice(PortHandle);
    PortOpen = false;
    std::fflush(nullptr);
    // The rest of this exit is the toolkit's clean-up of its globals while its application
    // object still lives; the window has ended as if closed, with that status.
    ::_exit(statusAtExit);
}

}  // namespace

ReleasePortAtDisplayLoss::ReleasePortAtDisplayLoss(int status) {
    static const bool registered = std::atexit(ReleasePortAndEnd) == 0;
    statusAtExit = status;
    armed = registered;
}

ReleasePortAtDisplayLoss::~ReleasePortAtDisplayLoss() {
    armed = false;
}
