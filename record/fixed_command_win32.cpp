// The system programs asked on Linux (systemctl, systemd-run, journalctl) are not on Windows:
// none runs, and the caller goes on as it does when one cannot be started.
#include "record/fixed_command.h"

CommandAnswer RunFixedCommand(const std::vector<std::string>&, std::chrono::milliseconds) {
    return {};
}

std::string FirstLineOf(const std::string& text) {
    return text.substr(0, text.find('\n'));
}
