// rizconfig set: the frames of "Write config" with the device's own values for the fields not
// given; nothing sent for bad values or when nothing differs; a device that keeps its values;
// the check against the heartbeat timer's period.
#include <array>
#include <ostream>

#include "tests/cli_fixture.h"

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
    EXPECT_EQ(run.err, "");
    // M, D, W, R as "Write config" sends them; reset and delay are the device's own.
    EXPECT_EQ(Frames(), (std::vector<std::string>{"C?\n\r", "M2\n\r", "D10\n\r", "W90\n\r",
                                                  "R5\n\r", "C?\n\r"}));
    EXPECT_EQ(Held(device), (std::array<int, 4>{90, 5, 10, 2}));
    EXPECT_EQ(run.out,
              "changed\n"
              "Waiting time:  90 s\n"
              "Reset time:    5 s\n"
              "Start mode:    2, Delayed start after 10 s\n"
              "Delayed start: 10 s\n");
}

TEST_F(Set, NothingDifferingSendsNothingAndSaysUnchanged) {
    const ProgramRun run = Rizconfig({"set", "--waiting", "60", "--reset", "5", "--json"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Frames(), std::vector<std::string>{"C?\n\r"});
    EXPECT_EQ(Held(device), kAsPlugged);
    const std::string values =
        "{\n    \"waiting\": 60,\n    \"reset\": 5,\n"
        "    \"start_mode\": 1,\n    \"delay\": 10\n  }";
    EXPECT_EQ(run.out, "{\n  \"changed\": false,\n  \"before\": " + values +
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

TEST_F(Set, AValueThatDoesNotTakeIsNamedWithSeven) {
    device.setFault(rizsim::Fault::IgnoreSettings);
    const ProgramRun run = Rizconfig({"set", "--waiting", "90", "--json"});
    EXPECT_EQ(run.exitCode(), kExitNotTaken);
    EXPECT_EQ(SettingFrames(Frames()),
              (std::vector<std::string>{"M1\n\r", "D10\n\r", "W90\n\r", "R5\n\r"}));
    EXPECT_EQ(run.err, "rizconfig: the waiting time did not take: sent 90, read back 60\n");
    EXPECT_NE(run.out.find("\"not_taken\": [\n    \"waiting\"\n  ]"), std::string::npos) << run.out;
}

TEST_F(Set, ASilentDeviceGetsNoSettingsAndGivesSix) {
    device.setFault(rizsim::Fault::Silent);
    const ProgramRun run = Rizconfig({"set", "--reset", "9"});
    EXPECT_EQ(run.exitCode(), kExitNoAnswer);
    EXPECT_EQ(run.err,
              "rizconfig: the device did not answer the configuration query; reply: \"\"\n");
    EXPECT_TRUE(SettingFrames(Frames()).empty());
}

// The enabled heartbeat timer every 30 s: a waiting time must be more than 60 s.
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
                  {"--waiting", "60"},
                  kExitUsage,
                  "rizconfig: a waiting time of 60 s is not more than twice the period of the "
                  "enabled rizconfig-alive.timer (30 s)",
                  60},
        TimerCase{"MinutesRefused",
                  "enabled",
                  "1min 30s",
                  {"--waiting=180"},
                  kExitUsage,
                  "rizconfig: a waiting time of 180 s",
                  60},
        TimerCase{"MoreThanTwiceTaken", "enabled", "30s", {"--waiting", "61"}, kExitDone, "", 61},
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
