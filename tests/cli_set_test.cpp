// rizconfig set: the frames of "Write config" with the device's own values for the fields not
// given; nothing sent for bad values or when nothing differs; the device's own values compared,
// not the shown ones; a device that keeps its values; an end signal before the frames; the
// check against the heartbeat timer's period.
#include <signal.h>

#include <array>
#include <atomic>
#include <ostream>

#include "tests/cli_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

class Set : public CliOnDevice {};

// What the device holds: waiting, reset, delayed start, start mode.
std::array<int, 4> Held(const rizsim::SimDevice& device) {
    const rizsim::Settings s = device.settings();
    return {s.waiting, s.reset, s.delay, s.mode};
}
constexpr std::array<int, 4> kAsPlugged = {60, 5, 10, 1};

// Only the frames that set something: the two queries are left out.
std::vector<std::string> SettingFrames(const std::vector<std::string>& frames) {
    std::vector<std::string> settings;
    for (const std::string& frame : frames)
        if (frame != "C?\n\r" && frame != "M?\n\r") settings.push_back(frame);
    return settings;
}

TEST_F(Set, SendsTheFourFramesKeepingTheValuesNotGivenAndReadsThemBack) {
    const ProgramRun run = Rizconfig({"set", "--waiting", "90", "--mode=delayed"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    // A delayed start, and no boot recorded to weigh it against (the boot-loop rule).
    EXPECT_EQ(
        run.err,
        RizconfigSchedulerNote(90) +
            "rizconfig: note: no boot of this machine has recorded its first heartbeat yet, so "
            "a delay of 10 s plus a waiting time of 90 s in the delayed start mode could not "
            "be checked against how long it takes to boot\n");
    // M, D, W, R as "Write config" sends them; reset and delay are the device's own.
    EXPECT_EQ(Frames(), (std::vector<std::string>{"C?\n\r", "M2\n\r", "D10\n\r", "W90\n\r",
                                                  "R5\n\r", "C?\n\r"}));
    EXPECT_EQ(Held(device), (std::array<int, 4>{90, 5, 10, 2}));
    EXPECT_EQ(run.out, "changed\n" + PortLines() +
                           "Waiting time:  90 s\n"
                           "Reset time:    5 s\n"
                           "Start mode:    2, Delayed start after 10 s\n"
                           "Delayed start: 10 s\n");
}

TEST_F(Set, NothingDifferingSendsNothingAndSaysUnchanged) {
    const ProgramRun run = Rizconfig({"set", "--waiting", "60", "--reset", "5", "--json"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(run.err, RizconfigSchedulerNote(60));
    EXPECT_EQ(Frames(), std::vector<std::string>{"C?\n\r"});
    EXPECT_EQ(Held(device), kAsPlugged);
    const std::string values =
        "{\n    \"waiting\": 60,\n    \"reset\": 5,\n"
        "    \"start_mode\": 1,\n    \"delay\": 10\n  }";
    EXPECT_EQ(run.out, "{\n  \"port\": \"COM5\",\n  \"path\": \"" + JsonComPath(5) +
                           "\",\n  \"changed\": false,\n  \"before\": " + values +
                           ",\n  \"after\": " + values + "\n}\n");
}

TEST_F(Set, BadValuesAreRefusedBeforeAnythingOpens) {
    const std::vector<std::vector<std::string>> cases = {
        {"--waiting", "0"}, {"--waiting", "255"},  {"--reset", "-5"},
        {"--delay", "1.5"}, {"--delay", "ten"},    {"--waiting", ""},
        {"--mode", "2"},    {"--mode", "Delayed"}, {},  // nothing to set
    };
    for (const auto& values : cases) {
        std::vector<std::string> arguments = {"set"};
        arguments.insert(arguments.end(), values.begin(), values.end());
        const ProgramRun run = Rizconfig(arguments);
        const std::string shown = values.empty() ? "(none)" : values[0] + " " + values[1];
        EXPECT_EQ(run.exitCode(), kExitUsage) << shown;
        EXPECT_EQ(run.err.rfind("rizconfig: ", 0), 0u) << shown << run.err;
        EXPECT_NE(run.err.find("\nTry 'rizconfig --help'"), std::string::npos) << shown;
    }
    EXPECT_TRUE(device.receivedBytes().empty());
}

// The device takes the frames but keeps its values: nothing changed, and the run says so in
// its first line and in "changed", besides naming what did not take.
TEST_F(Set, AValueThatDoesNotTakeIsNamedWithSevenAndNothingChanged) {
    device.setFault(rizsim::Fault::IgnoreSettings);
    const ProgramRun json = Rizconfig({"set", "--waiting", "90", "--json"});
    EXPECT_EQ(json.exitCode(), kExitNotTaken);
    EXPECT_EQ(SettingFrames(Frames()),
              (std::vector<std::string>{"M1\n\r", "D10\n\r", "W90\n\r", "R5\n\r"}));
    EXPECT_EQ(json.err, RizconfigSchedulerNote(90) +
                            "rizconfig: the waiting time did not take: sent 90, read back 60\n");
    const std::string values =
        "{\n    \"waiting\": 60,\n    \"reset\": 5,\n"
        "    \"start_mode\": 1,\n    \"delay\": 10\n  }";
    EXPECT_NE(json.out.find("\"changed\": false,\n  \"before\": " + values + ",\n  \"after\": " +
                            values + ",\n  \"not_taken\": [\n    \"waiting\"\n  ]\n}\n"),
              std::string::npos)
        << json.out;

    const ProgramRun text = Rizconfig({"set", "--waiting", "90"});
    EXPECT_EQ(text.exitCode(), kExitNotTaken);
    EXPECT_EQ(text.out.rfind("not changed\n" + PortLines() + "Waiting time:  60 s\n", 0), 0u)
        << text.out;
}

// The device holds 255, which the window shows as 254: it is the device's own value that is
// compared and, for a field not given, rewritten clamped and named.
class SetOnAValueOutsideTheShownRange : public CliOnDevice {
protected:
    SetOnAValueOutsideTheShownRange() : CliOnDevice(rizsim::Settings{255, 5, 10, 1}) {}
};

TEST_F(SetOnAValueOutsideTheShownRange, AskingForTheShownValueStillWritesIt) {
    const ProgramRun run = Rizconfig({"set", "--waiting", "254"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(SettingFrames(Frames()),
              (std::vector<std::string>{"M1\n\r", "D10\n\r", "W254\n\r", "R5\n\r"}));
    EXPECT_EQ(device.settings().waiting, 254);
    EXPECT_EQ(run.out.rfind("changed\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "rizconfig: warning: waiting time read as 255, shown as 254\n");
}

TEST_F(SetOnAValueOutsideTheShownRange, AFieldNotGivenRewrittenClampedIsNamed) {
    const ProgramRun run = Rizconfig({"set", "--reset", "9", "--json"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(SettingFrames(Frames()),
              (std::vector<std::string>{"M1\n\r", "D10\n\r", "W254\n\r", "R9\n\r"}));
    EXPECT_NE(run.err.find("rizconfig: note: the waiting time was 255 on the device, outside "
                           "what the window shows; written as 254\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"changed\": true,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"clamped\": [\n    \"waiting\"\n  ]\n}"), std::string::npos)
        << run.out;
}

// Ctrl-C while set runs: before the first setting frame nothing is sent; once the frames have
// started, all four go out (the device takes them as one setting), and the device has changed:
// the settings are read back and told as an ended set tells them. Either way the run ends by
// the signal, as an interrupted command does.
struct SignalCase {
    const char* name;
    const char* signalAt;  // the frame at whose arrival the device sees the signal sent
    std::vector<std::string> frames;
    const char* out;  // the start of standard output
};

class SetInterrupted : public CliOnDevice, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SetInterrupted, EndsByTheSignalWithTheFramesWholeOrNone) {
    std::atomic<pid_t> pid = 0;
    device.setObserver({[&](const rizsim::ReceivedFrame& frame) {
                            if (frame.bytes == GetParam().signalAt && pid > 0) ::kill(pid, SIGINT);
                        },
                        {}});
    TempDir outputs;
    ChildProgram set(RizconfigArgv({"set", "--waiting", "90"}), Environment(),
                     outputs.path() + "/out", outputs.path() + "/err");
    pid = set.pid();
    EXPECT_EQ(Describe(set.WaitForEnd(kRunLimit)), "killed by signal " + std::to_string(SIGINT))
        << ReadFile(outputs.path() + "/err");
    device.setObserver({});
    EXPECT_EQ(Frames(), GetParam().frames);
    const std::string out = ReadFile(outputs.path() + "/out");
    EXPECT_EQ(out.substr(0, std::string(GetParam().out).size()), GetParam().out) << out;
    if (*GetParam().out == '\0') {
        EXPECT_EQ(out, "");
    } else {
        EXPECT_NE(out.find("Waiting time:  90 s\n"), std::string::npos) << out;
        EXPECT_EQ(ReadFile(outputs.path() + "/err"),
                  "rizconfig: ended by signal 2 after the settings went out\n");
    }
}

const std::vector<std::string> kFramesAndReadBack = {"C?\n\r",  "M1\n\r", "D10\n\r",
                                                     "W90\n\r", "R5\n\r", "C?\n\r"};

INSTANTIATE_TEST_SUITE_P(
    Signals, SetInterrupted,
    ::testing::Values(SignalCase{"DuringTheFirstRead", "C?\n\r", {"C?\n\r"}, ""},
                      SignalCase{"AtTheFirstFrame", "M1\n\r", kFramesAndReadBack,
                                 "changed\nPort:          COM5\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Set, ASilentDeviceGetsNoSettingsAndGivesSix) {
    device.setFault(rizsim::Fault::Silent);
    const ProgramRun run = Rizconfig({"set", "--reset", "9"});
    EXPECT_EQ(run.exitCode(), kExitNoAnswer);
    EXPECT_EQ(run.err, "rizconfig: " + PortNamed() +
                           ": the device did not answer the configuration query; reply: \"\"\n");
    EXPECT_TRUE(SettingFrames(Frames()).empty());
}

// The enabled heartbeat timer every 30 s, each run up to 1 s late: a waiting time must be more
// than 62 s.
struct TimerCase {
    const char* name;
    const char* state;   // what systemctl is-enabled says
    const char* period;  // OnUnitActiveUSec; empty: systemd cannot tell
    std::vector<std::string> arguments;
    int status;
    const char* err;  // stderr: all of it where the value is set, how it starts where refused
    int waitingHeld;  // the waiting time the device holds afterwards
};

void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class SetAgainstTheTimer : public CliOnDevice, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(SetAgainstTheTimer, RefusesAWaitingTimeTheHeartbeatsCannotKeepUpWith) {
    const TimerCase& c = GetParam();
    WriteStandInSystemctl(tools.path(), c.state, c.period);
    std::vector<std::string> arguments = {"set"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = Rizconfig(arguments);
    EXPECT_EQ(run.exitCode(), c.status) << run.err;
    if (c.status == kExitUsage) {
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_TRUE(device.receivedBytes().empty());
    } else {
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(device.settings().waiting, c.waitingHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAgainstTheTimer,
    ::testing::Values(
        TimerCase{"TwicePeriodRefused",
                  "enabled",
                  "30s",
                  {"--waiting", "62"},
                  kExitUsage,
                  "rizconfig: a waiting time of 62 s is not more than twice the period of the "
                  "enabled rizconfig-alive.timer (31 s: every 30 s, each run up to 1 s late)",
                  60},
        // The runs come up to AccuracySec late: twice OnUnitActiveSec alone is not enough.
        TimerCase{"TwiceOnUnitActiveRefused",
                  "enabled",
                  "30s",
                  {"--waiting", "61"},
                  kExitUsage,
                  "rizconfig: a waiting time of 61 s",
                  60},
        TimerCase{"MinutesRefused",
                  "enabled",
                  "1min 30s",
                  {"--waiting=182"},
                  kExitUsage,
                  "rizconfig: a waiting time of 182 s",
                  60},
        TimerCase{"MoreThanTwiceTaken", "enabled", "30s", {"--waiting", "63"}, kExitDone, "", 63},
        TimerCase{
            "ForcedTaken", "enabled", "30s", {"--waiting", "20", "--force"}, kExitDone, "", 20},
        TimerCase{
            "DisabledTimerNotChecked", "disabled", "30s", {"--waiting", "20"}, kExitDone, "", 20},
        TimerCase{"NoSystemdNoted",
                  "enabled",
                  "",
                  {"--waiting", "20"},
                  kExitDone,
                  "rizconfig: note: systemd is not running here; the waiting time was not "
                  "checked against rizconfig-alive.timer\n",
                  20}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cli_test
