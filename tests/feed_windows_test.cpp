// The feeder on Windows, under wine: its file read as on Linux with the kinds of check that
// Windows has, and the feeder as the Windows service rizconfig, installed, started and stopped
// through wine's own service manager (sc), feeding the simulated device until a check fails, and
// pausing while its owner has the device stopped.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/cli_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

// What a Linux path is called inside wine: its Z: drive is the root.
std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// A path inside a TOML string, its backslashes escaped.
std::string InToml(const std::string& path) {
    std::string escaped;
    for (const char c : path) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string WineDir() {
    const char* prefix = std::getenv("RIZ_WINE_PREFIX");
    return prefix ? prefix : "";
}

class FeedOnWindows : public CliOnDevice {
protected:
    // The file `text` as the feeder's file; its path as Windows names it.
    std::string WriteConfig(const std::string& text) {
        std::ofstream(files.path() + "/feed.toml") << text;
        return WindowsPath(files.path() + "/feed.toml");
    }

    // A program of wine's (sc, cmd) in the test's prefix.
    ProgramRun Wine(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {"/usr/bin/wine"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, Environment(), kRunLimit);
    }

    TempDir files;
};

struct ConfigCase {
    std::string text;
    std::string error;  // after "rizconfig: FILE:"
};

TEST_F(FeedOnWindows, CheckConfigSaysWhatIsWrongInOneLineWithTwo) {
    const std::vector<ConfigCase> cases = {
        {"[[check]]\nname = \"l\"\ntype = \"load\"\nmax = 2\n",
         "3: check \"l\".type: 'load' is a check of Linux: not on this system"},
        {"[[check]]\nname = \"t\"\ntype = \"temperature\"\ninput = \"C:\\\\t\"\nmax_celsius = 80\n",
         "3: check \"t\".type: 'temperature' is a check of Linux: not on this system"},
        {"[[check]]\nname = \"u\"\ntype = \"unit\"\nunit = \"a.service\"\n",
         "3: check \"u\".type: 'unit' is a check of Linux: not on this system"},
        {"[[check]]\nname = \"x\"\ntype = \"cron\"\n",
         "3: check \"x\".type: 'cron' is not command, file-age, process, tcp, memory, disk or "
         "service"},
        {"[[check]]\nname = \"c\"\ntype = \"command\"\ncommand = [\"cmd.exe\"]\n",
         "4: check \"c\".command: 'cmd.exe' is not an absolute path (no shell, no PATH)"},
        {"[[check]]\nname = \"c\"\ntype = \"command\"\ncommand = [\"/bin/true\"]\n",
         "4: check \"c\".command: '/bin/true' is not an absolute path (no shell, no PATH)"},
        {"[[check]]\nname = \"c\"\ntype = \"command\"\ncommand = [\"C:\\\\none\\\\x.exe\"]\n",
         "4: check \"c\".command: 'C:\\none\\x.exe' cannot be run: "},
        {"[[check]]\nname = \"s\"\ntype = \"service\"\n", "1: check \"s\".service: missing"},
        {"[[check]]\nname = \"s\"\ntype = \"service\"\nservice = \"a\\\\b\"\n",
         "4: check \"s\".service: 'a\\b' is not a service name"},
        {"[[check]]\nname = \"f\"\ntype = \"file-age\"\npath = \"log.txt\"\nmax_age = 5\n",
         "4: check \"f\".path: 'log.txt' is not an absolute path"},
        {"period = 2\ncolour = 1\n", "2: colour: unknown key"},
    };
    for (const ConfigCase& c : cases) {
        const std::string path = WriteConfig(c.text);
        const ProgramRun run = Rizconfig({"feed", "--check-config", "--config", path});
        EXPECT_EQ(run.exitCode(), kExitUsage) << c.text;
        const std::string start = "rizconfig: " + path + ":" + c.error;
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err << "wanted: " << start;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const std::string good = WriteConfig(
        "[[check]]\nname = \"s\"\ntype = \"service\"\nservice = \"PlugPlay\"\n"
        "[[check]]\nname = \"c\"\ntype = \"command\"\n"
        "command = [\"C:\\\\windows\\\\system32\\\\cmd.exe\", \"/c\", \"exit 0\"]\n");
    const ProgramRun run = Rizconfig({"feed", "--check-config", "--config", good});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(run.out, good + ": good: 2 checks\n");
    EXPECT_TRUE(Frames().empty());
}

TEST_F(FeedOnWindows, OnceRunsEachKindAndEndsACheckThatHangsAtItsTimeout) {
    // The file names itself for the file-age check.
    const std::string path = WindowsPath(files.path() + "/feed.toml");
    WriteConfig(
        "[[check]]\nname = \"hangs\"\ntype = \"command\"\ntimeout = 2\n"
        "command = [\"C:\\\\windows\\\\system32\\\\cmd.exe\", \"/c\", "
        "\"echo waiting & for /l %i in () do rem\"]\n"
        "[[check]]\nname = \"fails\"\ntype = \"command\"\n"
        "command = [\"C:\\\\windows\\\\system32\\\\cmd.exe\", \"/c\", \"echo broken & exit 3\"]\n"
        "[[check]]\nname = \"plugplay\"\ntype = \"service\"\nservice = \"PlugPlay\"\n"
        "[[check]]\nname = \"absent\"\ntype = \"service\"\nservice = \"NoSuchService\"\n"
        "[[check]]\nname = \"services\"\ntype = \"process\"\nprocess = \"services.exe\"\n"
        "[[check]]\nname = \"memory\"\ntype = \"memory\"\nmin_available_mib = 1\n"
        "[[check]]\nname = \"disk\"\ntype = \"disk\"\npath = \"C:\\\\\"\nmin_free_mib = 1\n"
        "[[check]]\nname = \"age\"\ntype = \"file-age\"\npath = \"" +
        InToml(path) + "\"\nmax_age = 3600\n");
    const ProgramRun run = Rizconfig({"feed", "--once", "--config", path});
    EXPECT_EQ(run.exitCode(), kExitCheckFailed) << run.err;
    const std::vector<std::string> rows = {
        "hangs     command   FAILED  no answer within 2 s: killed (it said: waiting)\n",
        "fails     command   FAILED  exited with 3: broken\n",
        "plugplay  service   ok      PlugPlay is running\n",
        "absent    service   FAILED  NoSuchService is not installed\n",
        "services  process   ok      services.exe runs as process ",
        "memory    memory    ok      ",
        "disk      disk      ok      C:\\: ",
        "age       file-age  ok      " + path + ": modified ",
    };
    for (const std::string& row : rows)
        EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
    EXPECT_TRUE(Frames().empty());
}

class ServiceOnWindows : public FeedOnWindows {
protected:
    void TearDown() override {
        // A test that failed half way leaves no service behind in the prefix, nor a stop in
        // the service's record for the next test.
        Wine({"sc", "stop", "rizconfig"});
        Rizconfig({"service", "remove"});
        std::error_code ignored;
        std::filesystem::remove_all(RecordPath(), ignored);
    }

    // The record where the service keeps it: the prefix's C:\ProgramData\rizconfig.
    static std::string RecordPath() {
        return WineDir() + "/drive_c/ProgramData/rizconfig/state.json";
    }

    std::string State() const { return Wine({"sc", "query", "rizconfig"}).out; }
    // wine's sc says nothing of a service that is not there, and fails.
    bool Installed() const { return Wine({"sc", "query", "rizconfig"}).exitCode() == 0; }

    std::string Log() const {
        return ReadFile(WineDir() + "/drive_c/ProgramData/rizconfig/feed.log");
    }

    long Heartbeats() const {
        const std::vector<std::string> frames = Frames();
        return std::count(frames.begin(), frames.end(), "$WD");
    }
};

TEST_F(ServiceOnWindows, FeedsUntilACheckFailsPastItsRetryAndEndsOnTheManagersStop) {
    std::error_code ignored;
    std::filesystem::remove(WineDir() + "/drive_c/ProgramData/rizconfig/feed.log", ignored);
    const std::string broken = files.path() + "/broken";
    const std::string path = WriteConfig(
        "device = \"COM5\"\nperiod = 1\n"
        "[[check]]\nname = \"workload\"\ntype = \"command\"\ninterval = 1\nretry = 2\n"
        "command = [\"C:\\\\windows\\\\system32\\\\cmd.exe\", \"/c\", \"if exist " +
        InToml(WindowsPath(broken)) + " exit 1\"]\n");

    const ProgramRun install = Rizconfig({"service", "install", "--config", path});
    ASSERT_EQ(install.exitCode(), kExitDone) << install.err;
    EXPECT_NE(install.out.find("the service rizconfig is installed"), std::string::npos)
        << install.out;
    // Installed, not started: installing never arms the board.
    EXPECT_TRUE(PollUntil([&] { return State().find("STOPPED") != std::string::npos; }, kRunLimit))
        << State();
    // wine's sc has no qc: the service's key says how it starts (2: automatic) and what runs.
    const ProgramRun config =
        Wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\rizconfig"});
    EXPECT_NE(config.out.find("Start    REG_DWORD    0x2"), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("service run --config \"" + path + "\""), std::string::npos)
        << config.out;
    EXPECT_TRUE(Frames().empty());

    const ProgramRun start = Wine({"sc", "start", "rizconfig"});
    EXPECT_EQ(start.exitCode(), 0) << start.out << start.err;
    ASSERT_TRUE(PollUntil([&] { return State().find("RUNNING") != std::string::npos; }, kRunLimit))
        << State() << Log();
    // Running means fed: the first heartbeat is out by then.
    EXPECT_GE(Heartbeats(), 1) << Log();
    ASSERT_TRUE(PollUntil([&] { return Heartbeats() >= 3; }, kRunLimit)) << Log();

    std::ofstream(broken) << "x";
    ASSERT_TRUE(PollUntil(
        [&] { return Log().find("feeding stopped by check workload") != std::string::npos; },
        kRunLimit))
        << Log();
    const std::string log = Log();
    EXPECT_LT(log.find("check workload failed"), log.find("feeding stopped by check workload"))
        << log;
    // No heartbeat after the stop: a few periods go by without one.
    const long stoppedAt = Heartbeats();
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(Heartbeats(), stoppedAt) << Log();

    const ProgramRun stop = Wine({"sc", "stop", "rizconfig"});
    EXPECT_EQ(stop.exitCode(), 0) << stop.out << stop.err;
    ASSERT_TRUE(PollUntil([&] { return State().find("STOPPED") != std::string::npos; }, kRunLimit))
        << State() << Log();
    EXPECT_NE(Log().find("the service ends"), std::string::npos) << Log();

    const ProgramRun remove = Rizconfig({"service", "remove"});
    EXPECT_EQ(remove.exitCode(), kExitDone) << remove.err;
    EXPECT_EQ(remove.out, "rizconfig: the service rizconfig is removed\n");
    EXPECT_FALSE(Installed()) << State();
}

// The owner's stop lasts until a start: the service reads it from the record that the stop
// wrote, so that it does not arm the device again with its next heartbeat.
TEST_F(ServiceOnWindows, AStopOfTheDevicePausesTheHeartbeatsUntilAStart) {
    // The command line as a user runs it: the record in its default place, as the service's.
    extraEnvironment.push_back("STATE_DIRECTORY=");
    device.setCycleState(rizsim::kWaitingForAlive);
    const std::string path = WriteConfig("device = \"COM5\"\nperiod = 1\n");
    ASSERT_EQ(Rizconfig({"service", "install", "--config", path}).exitCode(), kExitDone);
    ASSERT_EQ(Wine({"sc", "start", "rizconfig"}).exitCode(), 0);
    ASSERT_TRUE(PollUntil([&] { return Heartbeats() >= 2; }, kRunLimit)) << Log();

    // How often the service's log has said `line` so far.
    const auto told = [&](const std::string& line) {
        const std::string log = Log();
        long count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    };
    const std::string paused =
        "the device was stopped (maintenance); heartbeats pause until rizconfig start";
    // The device as the stop finds it by the scan, and pinned in another spelling than the
    // service's: one device in the record alike.
    const std::vector<std::vector<std::string>> stops = {
        {"stop", "--reason", "maintenance"},
        {"--device", "\\\\.\\com5", "stop", "--reason", "maintenance"},
    };
    for (std::size_t n = 0; n < stops.size(); ++n) {
        const ProgramRun stop = Rizconfig(stops[n]);
        ASSERT_EQ(stop.exitCode(), kExitDone) << stop.err;
        EXPECT_EQ(stop.err, "");
        ASSERT_TRUE(PollUntil([&] { return told(paused) > static_cast<long>(n); }, kRunLimit))
            << stops[n].front() << "\n"
            << Log() << ReadFile(RecordPath());
        EXPECT_NE(ReadFile(RecordPath()).find("\"reason\": \"maintenance\""), std::string::npos)
            << ReadFile(RecordPath());
        // The pause lasts over a few periods, the service running all along.
        std::this_thread::sleep_for(4s);
        EXPECT_NE(State().find("RUNNING"), std::string::npos) << State();

        const ProgramRun start = Rizconfig({"start"});
        ASSERT_EQ(start.exitCode(), kExitDone) << start.err;
        ASSERT_TRUE(
            PollUntil([&] { return told("heartbeats resume") > static_cast<long>(n); }, kRunLimit))
            << Log();
        const long resumedAt = Heartbeats();
        EXPECT_TRUE(PollUntil([&] { return Heartbeats() > resumedAt; }, kRunLimit)) << Log();
    }

    std::vector<std::string> commands, between;
    bool inside = false;
    for (const std::string& frame : Frames()) {
        if (frame == "SP\n\r" || frame == "ST\n\r") commands.push_back(frame);
        if (frame == "SP\n\r") inside = true;
        if (frame == "ST\n\r") inside = false;
        if (inside) between.push_back(frame);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"SP\n\r", "ST\n\r", "SP\n\r", "ST\n\r"}));
    EXPECT_EQ(std::count(between.begin(), between.end(), "$WD"), 0)
        << ::testing::PrintToString(between);
}

// A stop that cannot be recorded (here a directory in the record's place) still stops the
// device, and says with a status of its own that the running service arms it again.
TEST_F(ServiceOnWindows, AStopThatCannotBeRecordedSaysTheServiceArmsTheDeviceAgain) {
    extraEnvironment.push_back("STATE_DIRECTORY=");
    const std::string path = WriteConfig("device = \"COM5\"\nperiod = 1\n");
    ASSERT_EQ(Rizconfig({"service", "install", "--config", path}).exitCode(), kExitDone);
    ASSERT_EQ(Wine({"sc", "start", "rizconfig"}).exitCode(), 0);
    ASSERT_TRUE(PollUntil([&] { return Heartbeats() >= 1; }, kRunLimit)) << Log();
    std::filesystem::remove(RecordPath());
    std::filesystem::create_directory(RecordPath());
    std::ofstream(RecordPath() + "/in-the-way");

    const ProgramRun stop = Rizconfig({"stop", "--reason", "maintenance"});
    EXPECT_EQ(stop.exitCode(), kExitNotRecorded) << stop.err;
    EXPECT_NE(stop.err.find("the running feeder of \\\\.\\COM5 arms the device again with its "
                            "next heartbeat; stop the feeder too"),
              std::string::npos)
        << stop.err;
    const std::vector<std::string> frames = Frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), "SP\n\r"), frames.end());
}

TEST_F(ServiceOnWindows, AWrongFileIsNotInstalled) {
    const std::string path = WriteConfig("[[check]]\nname = \"l\"\ntype = \"load\"\nmax = 2\n");
    const ProgramRun install = Rizconfig({"service", "install", "--config", path});
    EXPECT_EQ(install.exitCode(), kExitUsage);
    EXPECT_EQ(install.err, "rizconfig: " + path +
                               ":3: check \"l\".type: 'load' is a check of Linux: not on this "
                               "system\n");
    EXPECT_FALSE(Installed()) << State();
}

}  // namespace
}  // namespace cli_test
