// For the tests of the command line's subcommands: the built rizconfig run as a user runs it
// over SSH (no display of any kind), against the simulated device plugged in as COM5 of a
// ports directory of its own. A stand-in systemctl on PATH answers for the heartbeat timer, so
// that what the machine's own systemd says never decides a test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exit_statuses.h"
#include "sim/sim_device.h"
#include "tests/support/child_program.h"
#include "tests/support/poll_until.h"
#include "tests/support/rizconfig_launch.h"
#include "tests/support/temp_dir.h"

namespace cli_test {

using namespace std::chrono_literals;

// Only bounds a failing run: a subcommand takes its 2 s of settling and a few exchanges.
constexpr auto kRunLimit = 30s;

inline const std::vector<std::string> kDisplayVariables = {"DISPLAY", "WAYLAND_DISPLAY",
                                                           "QT_QPA_PLATFORM", "PATH"};

// A systemctl that says the heartbeat timer is `state` (enabled, disabled) with the period
// `period` (a systemd time span such as "30s") and the accuracy of the installed timer (1 s);
// empty period: its show fails, as without systemd.
inline void WriteStandInSystemctl(const std::string& dir, const std::string& state,
                                  const std::string& period) {
    const std::string path = dir + "/systemctl";
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "case \"$1\" in\n"
           << "  is-enabled) echo " << state << "; [ " << state << " = enabled ];;\n"
           << "  show) [ -n '" << period << "' ] || exit 1\n"
           << "        echo 'TimersMonotonic={ OnUnitActiveUSec=" << period
           << " ; next_elapse=0 }'; echo 'AccuracyUSec=1s';;\n"
           << "  *) exit 1;;\n"
           << "esac\n";
    script.close();
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

class CliOnDevice : public ::testing::Test {
protected:
    explicit CliOnDevice(rizsim::Settings settings = {}) : device(settings) {
        WriteStandInSystemctl(tools.path(), "disabled", "");
        plugged = device.plug(ports.path(), 5);
    }
    void SetUp() override { ASSERT_TRUE(plugged); }

    // The environment a user has over SSH: no display; PATH with the stand-in systemctl first;
    // and what a test adds (`extraEnvironment`).
    std::vector<std::string> Environment() const {
        const char* path = std::getenv("PATH");
        std::vector<std::string> extra = {"PATH=" + tools.path() + ":" +
                                          (path ? path : "/usr/bin:/bin")};
        for (const std::string& entry : RizconfigEnvironment())
            extra.push_back(entry);
        std::vector<std::string> replaced = kDisplayVariables;
        for (const std::string& entry : extraEnvironment) {
            extra.push_back(entry);
            replaced.push_back(entry.substr(0, entry.find('=')));
        }
        return EnvironmentWithout(replaced, extra);
    }

    // The command line of rizconfig on this test's ports (--ports DIR <arguments>).
    std::vector<std::string> RizconfigArgv(const std::vector<std::string>& arguments) const {
        return RizconfigCommand(ports.path(), arguments);
    }
    // rizconfig <arguments> on this test's ports, to its end.
    ProgramRun Rizconfig(const std::vector<std::string>& arguments) const {
        return RunProgram(RizconfigArgv(arguments), Environment(), kRunLimit);
    }

    // COMn's device path as rizconfig names it.
    std::string ComPath(int n) const { return RizconfigComPath(ports.path(), n); }
    // COMn's device path inside a JSON string.
    std::string JsonComPath(int n) const {
        std::string escaped;
        for (const char c : ComPath(n)) {
            if (c == '\\' || c == '"') escaped += '\\';
            escaped += c;
        }
        return escaped;
    }
    // The port as a line on stderr names it: "COM5 (DIR/COM5 -> /dev/pts/3)".
    std::string PortNamed() const {
        return RizconfigPortNamed(ports.path(), device.slavePath(), 5);
    }
    // The port as a result names it on stdout: show's two lines.
    std::string PortLines() const {
        return "Port:          COM5\nDevice:        " + ComPath(5) + "\n";
    }

    std::vector<std::string> Frames() const {
        std::vector<std::string> texts;
        for (const auto& frame : device.frames())
            texts.push_back(frame.bytes);
        return texts;
    }

    TempDir ports, tools;
    std::vector<std::string> extraEnvironment;  // NAME=VALUE
    rizsim::SimDevice device;
    bool plugged = false;
};

}  // namespace cli_test
