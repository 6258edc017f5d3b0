// rizconfig show as a user runs it without a display: the device's values as the window shows
// them, in text, JSON and metrics; a device that does not answer readably; no port; the
// metrics file written whole; a pinned device.
#include <sys/stat.h>

#include <filesystem>

#include "tests/cli_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

class Show : public CliOnDevice {};

TEST_F(Show, TellsTheSettingsAndTheCycleStateInTheWindowsWords) {
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun run = Rizconfig({"show"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(run.out,
              "Port:          COM5\n"
              "Device:        " +
                  ComPath(5) +
                  "\n"
                  "Waiting time:  60 s\n"
                  "Reset time:    5 s\n"
                  "Start mode:    1, Start after first \"aLive\" (autostart)\n"
                  "Delayed start: 10 s\n"
                  "Cycle state:   3, Waiting for \"aLive\"\n"
                  "Feeder:        none\n"
                  "Last boot:     no record of an earlier boot\n");
    EXPECT_EQ(run.err, "");
    // The window's two queries, nothing else.
    EXPECT_EQ(Frames(), (std::vector<std::string>{"C?\n\r", "M?\n\r"}));
}

TEST_F(Show, JsonAndMetricsCarryTheValuesAsTheWindowShowsThem) {
    // Low 8 bits (300 is 44), spin fields clamped to 1..254, start mode above 1 the second,
    // a cycle state above 5 the last.
    device.setConfigReply("W300$R0$D255$M7\n\r");
    device.setCycleReply("M12\n\r");
    const ProgramRun json = Rizconfig({"show", "--json"});
    EXPECT_EQ(json.exitCode(), kExitDone) << json.err;
    EXPECT_EQ(json.out,
              "{\n"
              "  \"port\": \"COM5\",\n"
              "  \"path\": \"" +
                  JsonComPath(5) +
                  "\",\n"
                  "  \"waiting\": 44,\n"
                  "  \"reset\": 1,\n"
                  "  \"start_mode\": 2,\n"
                  "  \"delay\": 254,\n"
                  "  \"cycle_state\": 5,\n"
                  "  \"cycle_state_name\": \"Suspend / Prog.\",\n"
                  "  \"warnings\": [\n"
                  "    \"waiting time read as 300, shown as 44\",\n"
                  "    \"reset time read as 0, shown as 1\",\n"
                  "    \"delayed-start seconds read as 255, shown as 254\",\n"
                  "    \"start mode read as 7, shown as 2\",\n"
                  "    \"cycle state read as 12, shown as 5\"\n"
                  "  ],\n"
                  "  \"last_boot\": null,\n"
                  "  \"held_until\": null,\n"
                  "  \"feeder\": null\n"
                  "}\n");

    const ProgramRun metrics = Rizconfig({"show", "--prometheus"});
    EXPECT_EQ(metrics.exitCode(), kExitDone) << metrics.err;
    for (const char* line :
         {"# TYPE rizconfig_up gauge\nrizconfig_up{port=\"COM5\"} 1\n",
          "\nrizconfig_waiting_seconds{port=\"COM5\"} 44\n",
          "\nrizconfig_reset_seconds{port=\"COM5\"} 1\n",
          "\nrizconfig_start_mode{port=\"COM5\"} 2\n",
          "\nrizconfig_delay_seconds{port=\"COM5\"} 254\n", "# HELP rizconfig_cycle_state ",
          "\nrizconfig_cycle_state{port=\"COM5\"} 5\n"})
        EXPECT_NE(metrics.out.find(line), std::string::npos) << line << "\n" << metrics.out;
}

struct Unreadable {
    const char* name;
    rizsim::Fault fault;
    const char* rawShown;  // the reply as the error line shows it
};

class ShowUnreadable : public CliOnDevice, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(ShowUnreadable, EndsWithSixShowingTheRawReplyAndTheMetricsSayDown) {
    device.setFault(GetParam().fault);
    const ProgramRun text = Rizconfig({"show"});
    EXPECT_EQ(text.exitCode(), kExitNoAnswer);
    EXPECT_EQ(text.out, "");
    // One line that names the port, says what went wrong, and shows the reply.
    EXPECT_EQ(text.err.rfind("rizconfig: " + PortNamed() + ": ", 0), 0u) << text.err;
    EXPECT_NE(text.err.find(std::string("reply: \"") + GetParam().rawShown + "\"\n"),
              std::string::npos)
        << text.err;
    EXPECT_EQ(text.err.find('\n'), text.err.size() - 1) << text.err;

    const ProgramRun metrics = Rizconfig({"show", "--prometheus"});
    EXPECT_EQ(metrics.exitCode(), kExitNoAnswer);
    // The device's series stop at rizconfig_up 0; the resets of the state record follow.
    EXPECT_EQ(metrics.out.substr(0, metrics.out.find("# HELP rizconfig_resets_total ")),
              "# HELP rizconfig_up Whether the watchdog answered readably (1) or "
              "not (0).\n# TYPE rizconfig_up gauge\nrizconfig_up{port=\"COM5\"} 0\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, ShowUnreadable,
                         ::testing::Values(Unreadable{"Silent", rizsim::Fault::Silent, ""},
                                           Unreadable{"NoDigits", rizsim::Fault::NoDigits,
                                                      "WRDM\\n\\r"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Show, WithoutAPortEndsWithThreeAndOneLine) {
    device.unplug();
    const ProgramRun run = Rizconfig({"show"});
    EXPECT_EQ(run.exitCode(), kExitNoDevice);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "rizconfig: no port opened: no serial device from COM50 down to COM2\n");
}

TEST_F(Show, OutputFileIsWrittenWholeWithNothingLeftBeside) {
    TempDir collector;
    const std::string file = collector.path() + "/rizconfig.prom";
    std::ofstream(file) << "old\n";
    const ProgramRun run = Rizconfig({"show", "--prometheus", "--output=" + file});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(file).rfind("# HELP rizconfig_up ", 0), 0u) << ReadFile(file);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(std::distance(fs::directory_iterator(collector.path()), fs::directory_iterator()), 1);

    // "-" is standard output, not a file of that name.
    const ProgramRun dash = Rizconfig({"show", "--prometheus", "--output", "-"});
    EXPECT_EQ(dash.exitCode(), kExitDone) << dash.err;
    EXPECT_EQ(dash.out.rfind("# HELP rizconfig_up ", 0), 0u) << dash.out;
    EXPECT_FALSE(fs::exists("-"));
    fs::remove("-");

    // A directory that does not exist is a wrong command line: nothing is asked of the device.
    device.clearLog();
    const ProgramRun nowhere = Rizconfig({"show", "--output", collector.path() + "/no/file"});
    EXPECT_EQ(nowhere.exitCode(), kExitUsage);
    EXPECT_TRUE(Frames().empty());
}

TEST_F(Show, DevicePinsOnePortByNumberOrPathForEveryMode) {
    rizsim::SimDevice higher;  // the scan would take COM7
    ASSERT_TRUE(higher.plug(ports.path(), 7));
    for (const std::string& pin : {std::string("COM5"), ComPath(5)}) {
        const ProgramRun run = Rizconfig({"show", "--json", "--device", pin});
        EXPECT_EQ(run.exitCode(), kExitDone) << pin << ": " << run.err;
        EXPECT_NE(run.out.find("\"port\": \"COM5\""), std::string::npos) << pin << run.out;
    }
    EXPECT_TRUE(higher.frames().empty());

    // The heartbeat start and the port report keep to the pinned port too.
    const ProgramRun report = Rizconfig({"--device", "COM5", "--ports-report"});
    EXPECT_EQ(report.exitCode(), kExitDone) << report.err;
    EXPECT_EQ(report.out.rfind(PortNamed() + ": opened", 0), 0u) << report.out;
    EXPECT_EQ(report.out.find('\n'), report.out.size() - 1) << report.out;
    const ProgramRun alive = Rizconfig({"--device=" + ComPath(5), "/alive"});
    EXPECT_EQ(alive.exitCode(), kExitDone) << alive.err;
    EXPECT_TRUE(PollUntil([&] { return device.receivedBytes().find("$WD") != std::string::npos; },
                          kRunLimit));
    EXPECT_TRUE(higher.frames().empty());

    const ProgramRun missing = Rizconfig({"show", "--device", "COM9"});
    EXPECT_EQ(missing.exitCode(), kExitNoDevice);
    EXPECT_EQ(missing.err,
              "rizconfig: no port opened: COM9 (" + ComPath(9) + "): no such device\n");
}

}  // namespace
}  // namespace cli_test
