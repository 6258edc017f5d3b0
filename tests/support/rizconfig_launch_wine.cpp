// rizconfig.exe under wine, in the prefix that the test run made (RIZ_WINE_PREFIX). Before each
// start, the prefix's dosdevices/comN are pointed at this test's DIR/COMn links (at the links,
// not at the pseudo-terminals, so that a replug is followed) and the others removed.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/rizconfig_launch.h"

#ifndef RIZCONFIG_WINDOWS_PATH
#error "RIZCONFIG_WINDOWS_PATH names the built rizconfig.exe"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kHighestMapped = 50;

std::string Prefix() {
    const char* prefix = std::getenv("RIZ_WINE_PREFIX");
    if (!prefix || !*prefix) throw std::runtime_error("RIZ_WINE_PREFIX names no wine prefix");
    return prefix;
}

void MapPorts(const std::string& portsDir) {
    const fs::path devices = fs::path(Prefix()) / "dosdevices";
    for (int n = 1; n <= kHighestMapped; ++n) {
        const fs::path mapped = devices / ("com" + std::to_string(n));
        const fs::path port = fs::path(portsDir) / ("COM" + std::to_string(n));
        std::error_code ignored;
        fs::remove(mapped, ignored);
        if (fs::is_symlink(port, ignored)) fs::create_symlink(port, mapped);
    }
}

}  // namespace

std::vector<std::string> RizconfigCommand(const std::string& portsDir,
                                          const std::vector<std::string>& arguments) {
    MapPorts(portsDir);
    std::vector<std::string> argv = {"/usr/bin/wine", RIZCONFIG_WINDOWS_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> RizconfigEnvironment() {
    return {"WINEPREFIX=" + Prefix(), "WINEDEBUG=-all"};
}

std::string RizconfigComPath(const std::string&, int n) {
    return "\\\\.\\COM" + std::to_string(n);
}

std::string RizconfigPortNamed(const std::string& portsDir, const std::string&, int n) {
    return "COM" + std::to_string(n) + " (" + RizconfigComPath(portsDir, n) + ")";
}

std::string RizconfigSchedulerNote(int waiting) {
    if (waiting > 120) return {};
    return "rizconfig: note: the task scheduler runs a /ALIVE heartbeat once a minute at the "
           "shortest: with a waiting time of 120 s or less, one late heartbeat resets the "
           "machine\n";
}

std::string RizconfigEndAfterSigterm() {
    return "killed by signal 15";
}
