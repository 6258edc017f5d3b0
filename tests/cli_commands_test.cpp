// rizconfig start, stop, alive: the button's frame after a drain, then the port and the cycle
// state the device is in afterwards; an answer that cannot be read; a heartbeat that leaves the
// device armed says so; and the strict command line of every subcommand, with its messages.
#include <signal.h>

#include <filesystem>

#include "link/serial_port.h"
#include "tests/cli_fixture.h"
#include "tests/support/files.h"

#ifndef RIZSIM_PATH
#error "RIZSIM_PATH names the built rizsim"
#endif

namespace cli_test {
namespace {

struct CommandCase {
    const char* name;
    const char* word;
    int mode;  // the device's start mode: 1 autostart, 2 delayed
    int stateBefore;
    std::vector<std::string> frames;
    const char* printed;  // after the port's lines
};

class Command : public CliOnDevice, public ::testing::WithParamInterface<CommandCase> {
protected:
    Command() : CliOnDevice(rizsim::Settings{60, 5, 10, GetParam().mode}) {}
};

TEST_P(Command, SendsTheButtonsFrameThenTellsThePortAndTheCycleState) {
    device.setCycleState(GetParam().stateBefore);
    // An answer nobody read lies waiting: the drain takes it before the frame.
    device.send("OK\n\r");
    const ProgramRun run = Rizconfig({GetParam().word});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(Frames(), GetParam().frames);
    EXPECT_EQ(run.out, PortLines() + GetParam().printed);
    EXPECT_EQ(run.err, "");
}

// A heartbeat that arms a stopped device in the autostart mode says so, with the waiting time
// read as show reads it; in the delayed mode the heartbeat arms nothing, and nothing is said.
INSTANTIATE_TEST_SUITE_P(
    Buttons, Command,
    ::testing::Values(CommandCase{"Start",
                                  "start",
                                  1,
                                  rizsim::kWaitingForStart,
                                  {"ST\n\r", "M?\n\r"},
                                  "Cycle state:   3, Waiting for \"aLive\"\n"},
                      CommandCase{"Stop",
                                  "stop",
                                  1,
                                  rizsim::kWaitingForAlive,
                                  {"SP\n\r", "M?\n\r"},
                                  "Cycle state:   2, Waiting for start\n"},
                      CommandCase{
                          "AliveArmsAnAutostartDevice",
                          "alive",
                          1,
                          rizsim::kWaitingForStart,
                          {"$WD", "M?\n\r", "C?\n\r"},
                          "Cycle state:   3, Waiting for \"aLive\"\n"
                          "Armed:         the device is now armed and resets the machine unless "
                          "heartbeats come every 60 s\n"},
                      CommandCase{"AliveOnADelayedDeviceSaysNothingMore",
                                  "alive",
                                  2,
                                  rizsim::kWaitingForAlive,
                                  {"$WD", "M?\n\r", "C?\n\r"},
                                  "Cycle state:   3, Waiting for \"aLive\"\n"},
                      CommandCase{"AliveOnAStoppedDelayedDevice",
                                  "alive",
                                  2,
                                  rizsim::kWaitingForStart,
                                  {"$WD", "M?\n\r"},
                                  "Cycle state:   2, Waiting for start\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cycle state after the command names no state the device has: the command went out, but
// what it did cannot be told, so the run ends with 6 and the raw reply, and prints no result.
// The end of a hold and the sleep hook's resume read it as start, stop and alive do.
struct UnreadableCase {
    const char* name;
    friend void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }
    std::vector<std::string> before;  // run first, with the device answering as it should
    std::vector<std::string> command;
    const char* reply;
    const char* shown;  // the reply as the line escapes it
    std::size_t frames;
};

class CommandAnswerUnreadable : public CliOnDevice,
                                public ::testing::WithParamInterface<UnreadableCase> {
protected:
    CommandAnswerUnreadable() {
        // A state record of the test's own; a hold's timer that systemd-run only notes.
        extraEnvironment = {"STATE_DIRECTORY=" + state.path()};
        const std::string systemdRun = tools.path() + "/systemd-run";
        std::ofstream(systemdRun) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(systemdRun, std::filesystem::perms::owner_all);
    }
    TempDir state;
};

TEST_P(CommandAnswerUnreadable, EndsWithSixNamingThePortAndTheRawReply) {
    const UnreadableCase& c = GetParam();
    device.setCycleState(rizsim::kWaitingForAlive);
    if (!c.before.empty()) {
        const ProgramRun before = Rizconfig(c.before);
        ASSERT_EQ(before.exitCode(), kExitDone) << before.err;
    }
    device.setCycleReply(c.reply);
    device.clearLog();
    const ProgramRun run = Rizconfig(c.command);
    EXPECT_EQ(run.exitCode(), kExitNoAnswer) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "rizconfig: " + PortNamed() +
                           ": the command went out; its answer could not be read; reply: \"" +
                           c.shown + "\"\n");
    EXPECT_EQ(Frames().size(), c.frames) << ::testing::PrintToString(Frames());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CommandAnswerUnreadable,
    ::testing::Values(
        UnreadableCase{"StartNoDigit", {}, {"start"}, "MX\n\r", "MX\\n\\r", 2},
        UnreadableCase{"StopStateZero", {}, {"stop"}, "M0\n\r", "M0\\n\\r", 2},
        UnreadableCase{"AliveStateAboveFive", {}, {"alive"}, "M12\n\r", "M12\\n\\r", 2},
        // Start, heartbeat, cycle state.
        UnreadableCase{
            "HoldsEnd", {"hold", "--for", "10m"}, {"hold", "--end"}, "M12\n\r", "M12\\n\\r", 3},
        UnreadableCase{"SleepHooksResume",
                       {"sleep-hook", "pre", "suspend"},
                       {"sleep-hook", "post", "suspend"},
                       "MX\n\r",
                       "MX\\n\\r",
                       3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliOnDevice, AliveWithoutAPortEndsWithThreeAndNeverAWindow) {
    device.unplug();
    std::vector<std::string> env = Environment();
    env.push_back("QT_QPA_PLATFORM=offscreen");  // a window could be shown: still none
    const ProgramRun run = RunProgram(RizconfigArgv({"alive"}), env, kRunLimit);
    EXPECT_EQ(run.exitCode(), kExitNoDevice);
    EXPECT_EQ(run.err, "rizconfig: no port opened: no serial device from COM50 down to COM2\n");
}

// The command line as typed, and how it ends: no device is needed for any of these.
struct LineCase {
    std::vector<std::string> arguments;  // PORTS is the ports directory
    int status;
    const char* err;  // stderr; for status 2 its first line, after "rizconfig: "
};

class StrictLine : public CliOnDevice, public ::testing::WithParamInterface<LineCase> {};

TEST_P(StrictLine, EndsAsTheTableSaysWithOneLineAndSendsNothing) {
    const LineCase& c = GetParam();
    std::vector<std::string> argv = {RIZCONFIG_PATH};
    for (const std::string& argument : c.arguments)
        argv.push_back(argument == "PORTS" ? ports.path() : argument);
    const ProgramRun run = RunProgram(argv, Environment(), kRunLimit);
    EXPECT_EQ(run.exitCode(), c.status) << run.err;
    // A wrong command line: one line and a pointer to --help, never the whole help.
    if (c.status == kExitUsage)
        EXPECT_EQ(run.err, std::string("rizconfig: ") + c.err +
                               "\nTry 'rizconfig --help' for more information.\n");
    else
        EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(device.receivedBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrictLine,
    ::testing::Values(
        LineCase{{"show", "--foo"}, kExitUsage, "unknown option '--foo'"},
        LineCase{{"--ports", "PORTS", "watch", "now"}, kExitUsage, "unexpected argument 'now'"},
        LineCase{{"set", "--waiting"}, kExitUsage, "option '--waiting' needs a value"},
        // A mistyped option with its value: the option is what is wrong.
        LineCase{
            {"set", "--waiting", "5", "--waitng", "3"}, kExitUsage, "unknown option '--waitng'"},
        LineCase{{"set", "--waitng=3"}, kExitUsage, "unknown option '--waitng'"},
        LineCase{{"show", "--output", ""},
                 kExitUsage,
                 "--output: an empty name is no file (- is standard output)"},
        LineCase{{"start", "stop"}, kExitUsage, "unexpected argument 'stop'"},
        LineCase{{"show", "--json", "--prometheus"},
                 kExitUsage,
                 "show takes --json or --prometheus, not both"},
        LineCase{{"show", "--ports=/nonexistent"},
                 kExitUsage,
                 "--ports: '/nonexistent' is not a directory"},
        LineCase{{"--ports", "/nonexistent", "/ALIVE"},
                 kExitUsage,
                 "--ports: '/nonexistent' is not a directory"},
        LineCase{{"--ports", "PORTS", "show", "--device=COM0"},
                 kExitUsage,
                 "--device: 'COM0' is not a port from COM1 to COM255"},
        LineCase{{"--device", "COM60", "start"},
                 kExitUsage,
                 "--device: COM60 is not in the port table (COM1 to COM50; --ports DIR for "
                 "others)"},
        LineCase{{"--ports", "PORTS", "--device", "ttyACM0", "/ALIVE"},
                 kExitUsage,
                 "--device: 'ttyACM0' is neither COMn nor an absolute device path (such as "
                 "/dev/serial/by-id/...)"},
        // Without a subcommand: a word that would open the window, where none can be shown.
        LineCase{{"--ports", "PORTS", "ALIVE"},
                 kExitUsage,
                 "unknown command 'ALIVE' (and no display to show the window on)"},
        LineCase{{"-ALIVE"},
                 kExitUsage,
                 "unknown option '-ALIVE' (and no display to show the window on)"},
        LineCase{{"--ports", "PORTS"},
                 kExitNoDisplay,
                 "rizconfig: no display to show the window on (DISPLAY is not set)\n"
                 "rizconfig: without one, the subcommands do what the window does: show, set, "
                 "start, stop, alive, watch (see rizconfig --help)\n"},
        LineCase{{"show", "--help"}, kExitDone, ""}),
    [](const auto& info) { return "Line" + std::to_string(info.index); });

// --version of both programs: the name, the version, and the licence the manual page promises.
TEST(Version, BothProgramsTellTheirVersionAndLicence) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{RIZCONFIG_PATH, "--version"},
          std::vector<std::string>{RIZCONFIG_PATH, "show", "--version"},
          std::vector<std::string>{RIZSIM_PATH, "--version"}}) {
        const ProgramRun run = RunProgram(argv, EnvironmentWithout(kDisplayVariables), kRunLimit);
        const std::string name = std::filesystem::path(argv[0]).filename().string();
        EXPECT_EQ(run.exitCode(), kExitDone) << name << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0].rfind(name + " ", 0), 0u) << run.out;
        EXPECT_EQ(lines[2].rfind("Licence: MIT.", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace cli_test
