// What only the Windows build has: the heartbeat start's "/ALIVE" in any letter case on a port
// that the system numbers, the Linux-only parts refused in one line, and a port that another
// rizconfig holds found by rizconfig's own mark (wine would let the second open through).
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

TEST_F(OnWindows, WhatExistsOnlyOnLinuxIsRefusedInOneLineWithTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"feed"}, "'rizconfig feed'"},           {{"why"}, "'rizconfig why'"},
        {{"hold", "--end"}, "'rizconfig hold'"},  {{"sleep-hook", "pre"}, "'rizconfig sleep-hook'"},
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

TEST_F(OnWindows, APortThatAnotherRizconfigHoldsIsNotOpenedTwice) {
    TempDir outputs;
    ChildProgram holder(RizconfigArgv({"watch"}), Environment(), outputs.path() + "/out",
                        outputs.path() + "/err");
    ASSERT_TRUE(PollUntil([&] { return !ReadFile(outputs.path() + "/out").empty(); }, kRunLimit))
        << ReadFile(outputs.path() + "/err");
    const std::size_t framesBefore = device.frames().size();
    const ProgramRun alive = Rizconfig({"/ALIVE"});
    EXPECT_EQ(alive.exitCode(), kExitBusy) << alive.err;
    EXPECT_EQ(alive.err.rfind("rizconfig: no heartbeat sent: COM5 (\\\\.\\COM5): busy", 0), 0u)
        << alive.err;
    // Only the holder's own queries went out: no heartbeat, no second settings of the line.
    for (std::size_t i = framesBefore; i < device.frames().size(); ++i)
        EXPECT_EQ(device.frames()[i].bytes, "M?\n\r");
}

}  // namespace
}  // namespace cli_test
