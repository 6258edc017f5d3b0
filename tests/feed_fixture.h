// For the tests of `rizconfig feed`: the built rizconfig run as systemd would run it (no
// display, its log in a file), against the simulated device plugged in as COM5 of a ports
// directory of its own, with its configuration file written by the test. A stand-in systemctl
// first on PATH answers `is-active` (good.service is active, nothing else) and records every
// call, `reboot` included, so that no test can reboot the machine.
#pragma once

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/cli_fixture.h"
#include "tests/support/files.h"

namespace feed_test {

using namespace std::chrono_literals;
using cli_test::kDisplayVariables;
using cli_test::kRunLimit;

inline void WriteExecutable(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

class FeedOnDevice : public ::testing::Test {
protected:
    explicit FeedOnDevice(rizsim::Settings settings = {}) : device(settings) {
        WriteExecutable(
            tools.path() + "/systemctl",
            "#!/bin/sh\n"
            "echo \"$*\" >> " +
                calls() +
                "\n"
                "case \"$1\" in\n"
                "  is-active) if [ \"$3\" = good.service ]; then echo active; exit 0; fi\n"
                "             echo failed; exit 3;;\n"
                "  *) exit 0;;\n"
                "esac\n");
        plugged = device.plug(ports.path(), 5);
    }
    void SetUp() override { ASSERT_TRUE(plugged); }
    // Every feeder a test started ends here, if the test has not ended it: a feeder ends with 0
    // on SIGTERM, and a fault at its end (a sanitizer's report, a crash) fails the test.
    void TearDown() override {
        for (const auto& feeder : feeders_)
            End(feeder.get());
    }

    std::string config() const { return files.path() + "/feed.toml"; }
    std::string log() const { return files.path() + "/log"; }
    std::string out() const { return files.path() + "/out"; }
    std::string calls() const { return tools.path() + "/calls"; }
    std::string file(const std::string& name) const { return files.path() + "/" + name; }

    void WriteConfig(const std::string& text) const { std::ofstream(config()) << text; }

    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        const char* path = std::getenv("PATH");
        std::vector<std::string> added = {"PATH=" + tools.path() + ":" +
                                          (path ? path : "/usr/bin:/bin")};
        added.insert(added.end(), extra.begin(), extra.end());
        std::vector<std::string> without = {"DISPLAY",      "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                            "PATH",         "NOTIFY_SOCKET",   "WATCHDOG_USEC",
                                            "WATCHDOG_PID", "JOURNAL_STREAM"};
        // A variable given replaces this process's own.
        for (const std::string& entry : extra)
            without.push_back(entry.substr(0, entry.find('=')));
        return EnvironmentWithout(without, added);
    }

    std::vector<std::string> Argv(const std::vector<std::string>& options) const {
        std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports",  ports.path(),
                                         "feed",         "--config", config()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    // rizconfig feed running, its log in log(); the fixture ends it (End) unless the test does.
    ChildProgram* Start(const std::vector<std::string>& options = {},
                        const std::vector<std::string>& extraEnvironment = {}) {
        feeders_.push_back(std::make_unique<ChildProgram>(
            Argv(options), Environment(extraEnvironment), out(), log()));
        return feeders_.back().get();
    }
    // SIGTERM, as systemd ends the feeder, and the status it must end with: 0. Ended once;
    // a feeder that ended by itself before is judged by how it ended.
    void End(ChildProgram* feeder) {
        if (ended_.contains(feeder)) return;
        ended_.insert(feeder);
        EXPECT_EQ(Describe(feeder->Terminate(kRunLimit)), Exited(kExitDone))
            << "the feeder's end; its log:\n"
            << ReadFile(log());
    }
    // The test has judged how this feeder ended (a signal other than SIGTERM, say).
    void Judged(ChildProgram* feeder) { ended_.insert(feeder); }
    ProgramRun Run(const std::vector<std::string>& options) const {
        return RunProgram(Argv(options), Environment(), kRunLimit);
    }

    bool LogHas(const std::string& text, std::chrono::milliseconds limit = kRunLimit) const {
        return PollUntil([&] { return ReadFile(log()).find(text) != std::string::npos; }, limit);
    }
    std::size_t Heartbeats() const {
        std::size_t count = 0;
        for (const auto& frame : device.frames())
            count += frame.bytes == "$WD";
        return count;
    }
    bool HeartbeatsReach(std::size_t count) const {
        return PollUntil([&] { return Heartbeats() >= count; }, kRunLimit);
    }
    std::vector<std::string> SettingFrames() const {
        std::vector<std::string> sent;
        for (const auto& frame : device.frames()) {
            if (frame.bytes != "$WD" && frame.bytes.rfind("C?", 0) != 0 &&
                frame.bytes.rfind("M?", 0) != 0)
                sent.push_back(frame.bytes);
        }
        return sent;
    }

    TempDir ports, tools, files;
    rizsim::SimDevice device;
    bool plugged = false;

private:
    std::vector<std::unique_ptr<ChildProgram>> feeders_;
    std::set<const ChildProgram*> ended_;
};

}  // namespace feed_test
