// What only the Windows build has: the heartbeat start's "/ALIVE" in any letter case on a port
// that the system numbers, the Linux-only parts refused in one line, and a port that another
// rizconfig holds found by rizconfig's own mark (wine would let the second open through) and
// reached through the holder's named pipe; a file written whole without writing through a link
// planted beside it.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/cli_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

class OnWindows : public CliOnDevice {};

TEST_F(OnWindows, AliveInAnyLetterCaseWritesTheHeartbeatAlone) {
    for (const std::string word : {"/ALIVE", "/alive", "/aLiVe"}) {
        const std::size_t before = Frames().size();
        const ProgramRun run = Rizconfig({word});
        EXPECT_EQ(run.exitCode(), kExitDone) << word << ": " << run.err;
        EXPECT_EQ(run.err, "") << word;
        const std::vector<std::string> frames = Frames();
        EXPECT_EQ(
            std::vector<std::string>(frames.begin() + static_cast<long>(before), frames.end()),
            std::vector<std::string>{"$WD"})
            << word;
    }
}

// With no desktop to show the window on (no display under wine, a service's window station),
// a run that would show it ends at once, saying why, rather than wait unseen.
TEST_F(OnWindows, WithoutADesktopTheWindowIsNotWaitedFor) {
    const ProgramRun window = Rizconfig({});
    EXPECT_EQ(window.exitCode(), kExitNoDisplay);
    EXPECT_EQ(window.err,
              "rizconfig: no desktop to show the window on\n"
              "rizconfig: without one, the subcommands do what the window does: show, set, start, "
              "stop, alive, watch (see rizconfig --help)\n");
    // A word that would open the window: most likely a mistyped subcommand.
    for (const auto& [word, line] : std::vector<std::pair<std::string, std::string>>{
             {"ALIVE", "unknown command 'ALIVE'"}, {"-ALIVE", "unknown option '-ALIVE'"}}) {
        const ProgramRun run = Rizconfig({word});
        EXPECT_EQ(run.exitCode(), kExitUsage) << word;
        EXPECT_EQ(run.err, "rizconfig: " + line +
                               " (and no desktop to show the window on)\n"
                               "Try 'rizconfig --help' for more information.\n");
    }
    const ProgramRun pinned = Rizconfig({"--device", "COM7", "/ALIVE"});
    EXPECT_EQ(pinned.exitCode(), kExitNoDevice);
    EXPECT_EQ(pinned.err.rfind("rizconfig: no heartbeat sent: COM7", 0), 0u) << pinned.err;
    device.unplug();
    const ProgramRun alive = Rizconfig({"/ALIVE"});
    EXPECT_EQ(alive.exitCode(), kExitNoDevice);
    EXPECT_EQ(alive.err,
              "rizconfig: no heartbeat sent: no serial device from COM50 down to COM2\n");
}

TEST_F(OnWindows, WhatExistsOnlyOnLinuxIsRefusedInOneLineWithTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"why"}, "'rizconfig why'"},
        {{"hold", "--end"}, "'rizconfig hold'"},
        {{"sleep-hook", "pre"}, "'rizconfig sleep-hook'"},
        {{"--ports", "C:\\", "show"}, "--ports"},
    };
    for (const auto& [arguments, what] : cases) {
        const ProgramRun run = Rizconfig(arguments);
        EXPECT_EQ(run.exitCode(), kExitUsage) << what;
        EXPECT_EQ(run.err, "rizconfig: " + what + " exists only on Linux: not on this system\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(Frames().empty());
}

TEST_F(OnWindows, APortThatAnotherRizconfigHoldsIsReachedThroughItsRelay) {
    TempDir outputs;
    ChildProgram holder(RizconfigArgv({"watch"}), Environment(), outputs.path() + "/out",
                        outputs.path() + "/err");
    ASSERT_TRUE(PollUntil([&] { return !ReadFile(outputs.path() + "/out").empty(); }, kRunLimit))
        << ReadFile(outputs.path() + "/err");
    // Not a second open (wine would let it through): the holder writes the heartbeat.
    const ProgramRun alive = Rizconfig({"/ALIVE"});
    EXPECT_EQ(alive.exitCode(), kExitDone) << alive.err;
    EXPECT_EQ(alive.err, "");
    const std::vector<std::string> frames = Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "$WD"), 1);
    const ProgramRun show = Rizconfig({"show"});
    EXPECT_EQ(show.exitCode(), kExitDone) << show.err;
    EXPECT_EQ(show.out.rfind(PortLines() + "Waiting time:  60 s\n", 0), 0u) << show.out;
    const ProgramRun report = Rizconfig({"--ports-report"});
    EXPECT_EQ(report.exitCode(), kExitDone) << report.err;
    EXPECT_NE(report.out.find("COM5 (\\\\.\\COM5): busy (held by rizconfig)\n"), std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("rizconfig, which is reachable"), std::string::npos) << report.out;
}

// A file is replaced through a temporary file made afresh beside it, never one opened where
// something already is: a link planted at a name the writer might take is not written through
// (the service writes its record as SYSTEM in ProgramData, where users may make files).
TEST_F(OnWindows, ALinkPlantedBesideAFileIsNotWrittenThrough) {
    TempDir collector, elsewhere;
    const std::string file = collector.path() + "/rizconfig.prom";
    const std::string victim = elsewhere.path() + "/victim";
    std::ofstream(victim) << "kept\n";
    std::filesystem::create_symlink(victim, file + ".rizconfig-new");
    const ProgramRun run = Rizconfig({"show", "--prometheus", "--output=" + file});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(ReadFile(victim), "kept\n");
    EXPECT_EQ(ReadFile(file).rfind("# HELP rizconfig_up ", 0), 0u) << ReadFile(file);
}

}  // namespace
}  // namespace cli_test
