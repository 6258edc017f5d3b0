// The feeder and the state record: its heartbeats and a check that failed into its action are
// recorded (so that `why` can tell the next boot), its own reboot leaves the shutdown's stop
// undone, and a stop that someone asked for pauses its heartbeats until a start.
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/feed_fixture.h"

namespace feed_test {
namespace {

class FeedRecord : public FeedOnDevice {
protected:
    std::vector<std::string> StateEnvironment() const {
        return {"STATE_DIRECTORY=" + state.path(),
                "RIZCONFIG_BOOT_ID=bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", "RIZCONFIG_UPTIME=42"};
    }
    nlohmann::json Record() const {
        const std::string text = ReadFile(state.path() + "/state.json");
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
    }
    // A re-arm of some device is kept, in this boot's record.
    bool RearmPending() const {
        const nlohmann::json record = Record();
        if (!record.is_object()) return false;
        if (record.contains("rearm_pending_boot")) return true;
        const nlohmann::json boots = record.value("boots", nlohmann::json::array());
        for (const auto& boot : boots) {
            const nlohmann::json devices = boot.value("devices", nlohmann::json::object());
            for (const auto& device : devices)
                if (device.value("rearm_pending", false)) return true;
        }
        return false;
    }
    ProgramRun Rizconfig(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports", ports.path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, Environment(StateEnvironment()), kRunLimit);
    }
    TempDir state;
};

// A disk whose flush hangs does not hold the heartbeats: they keep coming while every write
// waits for it, and the record and the metrics are on the disk once it is back.
TEST_F(FeedRecord, HeartbeatsGoOnWhileTheDiskHangsAndItsWritesCatchUp) {
    const std::string hangs = file("flush-hangs"), metrics = file("feed.prom");
    std::ofstream(hangs).flush();
    WriteConfig("period = 1\nmetrics = \"" + metrics + "\"\n");
    std::vector<std::string> environment = StateEnvironment();
    environment.insert(environment.end(), {std::string("LD_PRELOAD=") + HANGING_FSYNC_PATH,
                                           "RIZTEST_FSYNC_HANGS=" + hangs,
                                           // A sanitizer's runtime lets the shim come first.
                                           "ASAN_OPTIONS=verify_asan_link_order=0"});
    auto feed = Start({}, environment);
    ASSERT_TRUE(HeartbeatsReach(3)) << ReadFile(log());
    // Each of them went out while the first write still waited for the disk.
    EXPECT_EQ(ReadFile(metrics), "");
    EXPECT_TRUE(Record().is_null()) << Record().dump();

    std::filesystem::remove(hangs);
    EXPECT_TRUE(PollUntil(
        [&] {
            return ReadFile(metrics).find("rizconfig_last_heartbeat_timestamp_seconds") !=
                   std::string::npos;
        },
        kRunLimit))
        << ReadFile(log());
    ASSERT_TRUE(
        PollUntil([&] { return Record()["boots"][0].contains("last_heartbeat"); }, kRunLimit))
        << Record().dump();
    EXPECT_EQ(Record()["boots"][0]["first_heartbeat_uptime"], 42.0);
    End(feed);
}

TEST_F(FeedRecord, HeartbeatsAFailedCheckAndItsOwnRebootAreRecorded) {
    WriteConfig(
        "period = 1\n"
        "[[check]]\nname = \"miner\"\ntype = \"command\"\n"
        "command = [\"/bin/false\"]\ninterval = 1\ntimeout = 1\nretry = 0\n"
        "[[check]]\nname = \"web\"\ntype = \"unit\"\nunit = \"web.service\"\n"
        "interval = 1\ntimeout = 1\nretry = 0\naction = \"reboot\"\n");
    auto feed = Start({}, StateEnvironment());
    // Either check may count first; the feeding stops by whichever does.
    ASSERT_TRUE(LogHas("check miner counts as failed (reset)")) << ReadFile(log());
    ASSERT_TRUE(LogHas("asking for a reboot")) << ReadFile(log());
    ASSERT_TRUE(PollUntil([&] { return Record()["boots"][0].contains("own_reboot"); }, kRunLimit))
        << Record().dump();
    End(feed);
    const nlohmann::json boot = Record()["boots"][0];
    EXPECT_EQ(boot["first_heartbeat_uptime"], 42.0);
    EXPECT_TRUE(boot.contains("last_heartbeat"));
    EXPECT_EQ(boot["check_failed"]["check"], "miner");
    EXPECT_EQ(boot["check_failed"]["action"], "reset");
    EXPECT_EQ(boot["own_reboot"]["check"], "web");

    // The shutdown of that reboot leaves the device armed.
    device.clearLog();
    const ProgramRun stop = Rizconfig({"stop", "--reason", "shutdown"});
    EXPECT_EQ(stop.exitCode(), 0) << stop.err;
    EXPECT_NE(stop.out.find("Not stopped: this reboot is the feeder's own (check `web` failed)"),
              std::string::npos)
        << stop.out;
    EXPECT_TRUE(device.receivedBytes().empty());
}

// A pause that someone asked for: a stop until a start, or a hold that the feeder keeps
// itself (no transient timer is made) and ends when its time is up. Between the stop and the
// start, the feeder sends nothing that would arm the device; afterwards it feeds again.
struct PauseCase {
    const char* name;
    friend void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }
    std::vector<std::string> pause;
    const char* paused;               // the feeder's line while it lasts
    std::vector<std::string> resume;  // empty: the pause ends by itself
    const char* ended;                // a line of the feeder's at its end; empty: none
};

class FeedPause : public FeedRecord, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(FeedPause, NoHeartbeatBetweenTheStopAndTheStartThenFeedingAgain) {
    const PauseCase& c = GetParam();
    device.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(1));
    const ProgramRun pause = Rizconfig(c.pause);
    ASSERT_EQ(pause.exitCode(), 0) << pause.err;
    ASSERT_TRUE(LogHas(c.paused)) << ReadFile(log());
    if (c.resume.empty()) {
        EXPECT_EQ(Record()["hold"]["keeper"], "feed") << Record().dump();
    } else {
        // The pause lasts over three periods, as the hold's does, before it ends.
        std::this_thread::sleep_for(4s);
        ASSERT_EQ(Rizconfig(c.resume).exitCode(), 0);
    }
    if (*c.ended) {
        ASSERT_TRUE(LogHas(c.ended)) << ReadFile(log());
    }
    ASSERT_TRUE(LogHas("heartbeats resume")) << ReadFile(log());
    const std::size_t resumedAt = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(resumedAt + 1));
    std::vector<std::string> commands, between;
    bool inside = false;
    for (const auto& frame : device.frames()) {
        if (frame.bytes == "SP\n\r" || frame.bytes == "ST\n\r") commands.push_back(frame.bytes);
        if (frame.bytes == "SP\n\r") inside = true;
        if (frame.bytes == "ST\n\r") inside = false;
        if (inside) between.push_back(frame.bytes);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"SP\n\r", "ST\n\r"}));
    EXPECT_EQ(std::count(between.begin(), between.end(), "$WD"), 0)
        << ::testing::PrintToString(between);
    EXPECT_FALSE(Record().contains("hold")) << Record().dump();
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, FeedPause,
    ::testing::Values(PauseCase{"StopThenStart",
                                {"stop", "--reason", "maintenance"},
                                "the device was stopped (maintenance); heartbeats pause until "
                                "rizconfig start",
                                {"start"},
                                ""},
                      // Its stop comes after the device's 2 s: 4 s of it are left.
                      PauseCase{"HoldFor6Seconds",
                                {"hold", "--for", "6"},
                                "the device is held",
                                {},
                                "the hold ended: the device is started again"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boot-loop rule of `set`, without its --force: a delayed start in [settings] that the
// machine's boot (100 s to its first heartbeat) outlasts, to the second, is not written; the
// feeder feeds the device as it is.
TEST_F(FeedRecord, ADelayedStartThatTheBootOutlastsIsNotWritten) {
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::ofstream(state.path() + "/state.json") << nlohmann::json{
        {"format", 1},
        {"sequence", 1},
        {"boots",
         {{{"boot_id", "cccccccc-cccc-4ccc-8ccc-cccccccccc10"},
           {"started", now - 3600},
           {"first_heartbeat_uptime", 100},
           {"last_heartbeat", now - 3000}}}}}.dump();
    WriteConfig("period = 1\n[settings]\nmode = \"delayed\"\ndelay = 30\nwaiting = 100\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(
        LogHas(": [settings] not applied: a delay of 30 s plus a waiting time of 100 s is not "
               "above the longest time to the first heartbeat of the last 1 boot(s) (100 s) plus "
               "30 s"))
        << ReadFile(log());
    EXPECT_TRUE(HeartbeatsReach(2)) << ReadFile(log());
    EXPECT_TRUE(SettingFrames().empty()) << ::testing::PrintToString(SettingFrames());
}

// A feeder that restarts (a crash, systemd's watchdog kill, Restart=) keeps the owner's stop:
// the next feeder sends nothing until a start. The stop a feeder makes when it is ended on
// purpose is its own: the next feeder feeds again.
struct Restart {
    const char* name;
    friend void PrintTo(const Restart& r, std::ostream* out) { *out << r.name; }
    bool ownersStop;  // `stop --reason maintenance` before the feeder goes
    int signal;       // what ends the first feeder
    bool nextFeeds;
    const char* rearmedBy;  // then: start, or alive (a heartbeat arms it in the autostart mode)
};

class FeedRestart : public FeedRecord, public ::testing::WithParamInterface<Restart> {};

TEST_P(FeedRestart, KeepsTheOwnersStopAndNotItsOwn) {
    const Restart& r = GetParam();
    device.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    auto first = Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(1)) << ReadFile(log());
    if (r.ownersStop) {
        ASSERT_EQ(Rizconfig({"stop", "--reason", "maintenance"}).exitCode(), 0);
        ASSERT_TRUE(LogHas("heartbeats pause")) << ReadFile(log());
    }
    if (r.signal == SIGTERM) {
        End(first);
    } else {
        ::kill(first->pid(), r.signal);
        ASSERT_TRUE(first->WaitForEnd(kRunLimit)) << ReadFile(log());
        Judged(first);
    }
    ASSERT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    device.clearLog();
    // As systemd's RestartSec: the next feeder starts in a later second than the stop.
    std::this_thread::sleep_for(1100ms);

    Start({}, StateEnvironment());
    if (!r.nextFeeds) {
        ASSERT_TRUE(LogHas("the device was stopped (maintenance); heartbeats pause"))
            << ReadFile(log());
        // Three periods: a heartbeat would have gone out by now.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(Heartbeats(), 0u) << ReadFile(log());
        EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
        ASSERT_EQ(Rizconfig({r.rearmedBy}).exitCode(), 0);
        ASSERT_TRUE(LogHas("heartbeats resume")) << ReadFile(log());
    }
    EXPECT_TRUE(HeartbeatsReach(2)) << ReadFile(log());
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedRestart,
    ::testing::Values(Restart{"CrashAfterTheOwnersStop", true, SIGKILL, false, "start"},
                      Restart{"KilledAfterTheOwnersStopThenAlive", true, SIGKILL, false, "alive"},
                      Restart{"EndedOnPurpose", false, SIGTERM, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop and a start made in the same second are told apart by the record's sequence: the
// later of the two decides whether the feeder feeds.
class FeedSameSecond : public FeedRecord, public ::testing::WithParamInterface<bool> {};

TEST_P(FeedSameSecond, FollowsTheLaterOfAStopAndAStart) {
    const bool startCameLast = GetParam();
    device.setCycleState(rizsim::kWaitingForStart);
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const nlohmann::json stop = {{"at", now - 5}, {"reason", "maintenance"}, {"sequence", 7}};
    const nlohmann::json record = {{"format", 1},
                                   {"sequence", 8},
                                   {"boots",
                                    {{{"boot_id", "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"},
                                      {"started", now - 600},
                                      {"stopped", stop},
                                      {"stops", {stop}},
                                      {"armed", now - 5},
                                      {"armed_sequence", startCameLast ? 8 : 6}}}}};
    std::ofstream(state.path() + "/state.json") << record.dump();
    WriteConfig("period = 1\n");
    Start({}, StateEnvironment());
    if (startCameLast) {
        EXPECT_TRUE(HeartbeatsReach(1)) << ReadFile(log());
        return;
    }
    ASSERT_TRUE(LogHas("the device was stopped (maintenance); heartbeats pause"))
        << ReadFile(log());
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Heartbeats(), 0u) << ReadFile(log());
}

INSTANTIATE_TEST_SUITE_P(Order, FeedSameSecond, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "StartCameLast" : "StopCameLast";
                         });

// A stop that cannot be recorded (a full or read-only state directory; here a directory in
// the record's place) still stops the device, and says with a status of its own that the
// running feeder, which reads stops from the record, arms it again.
TEST_F(FeedRecord, AStopThatCannotBeRecordedSaysSoAndAHoldIsRefused) {
    device.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(1)) << ReadFile(log());
    std::filesystem::remove(state.path() + "/state.json");
    std::filesystem::create_directory(state.path() + "/state.json");
    std::ofstream(state.path() + "/state.json/in-the-way");
    device.clearLog();
    const ProgramRun stop = Rizconfig({"stop", "--reason", "maintenance"});
    EXPECT_EQ(stop.exitCode(), kExitNotRecorded) << stop.err;
    EXPECT_NE(stop.err.find("arms the device again with its next heartbeat"), std::string::npos)
        << stop.err;
    EXPECT_NE(device.receivedBytes().find("SP\n\r"), std::string::npos);

    // A hold, whose end nobody would know of, is refused before its stop.
    device.clearLog();
    const ProgramRun hold = Rizconfig({"hold", "--for", "10m"});
    EXPECT_EQ(hold.exitCode(), kExitUsage) << hold.err;
    EXPECT_NE(hold.err.find("rizconfig: no hold: it could not be recorded"), std::string::npos)
        << hold.err;
    EXPECT_EQ(device.receivedBytes().find("SP\n\r"), std::string::npos);
}

// A re-arm that did not reach the device (a hold's end with the board away) stays in the record
// until it has gone out: the feeder carries it out once the device is back, and feeds.
TEST_F(FeedRecord, ARearmThatDidNotGoOutIsCarriedOutByTheFeeder) {
    WriteExecutable(tools.path() + "/systemd-run", "#!/bin/sh\nexit 0\n");
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun hold = Rizconfig({"hold", "--for", "10m"});
    ASSERT_EQ(hold.exitCode(), 0) << hold.err;
    ASSERT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    device.unplug();
    const ProgramRun end = Rizconfig({"hold", "--end"});
    EXPECT_EQ(end.exitCode(), kExitNoDevice) << end.err;
    EXPECT_TRUE(RearmPending()) << Record().dump();
    ASSERT_TRUE(device.replug());
    WriteConfig("period = 1\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(LogHas("the re-arm that had not reached the device went out")) << ReadFile(log());
    EXPECT_TRUE(HeartbeatsReach(2)) << ReadFile(log());
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_FALSE(RearmPending()) << Record().dump();
}

// While the feeder runs it keeps a hold itself (no transient timer is made), and ends it when its
// time is up: the device it stopped is started again and fed.
TEST_F(FeedRecord, KeepsAHoldAndEndsItWhenItsTimeIsUp) {
    device.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(1));
    const ProgramRun hold = Rizconfig({"hold", "--for", "3"});
    ASSERT_EQ(hold.exitCode(), 0) << hold.err;
    EXPECT_EQ(Record()["hold"]["keeper"], "feed") << Record().dump();
    ASSERT_TRUE(LogHas("the device is held")) << ReadFile(log());
    ASSERT_TRUE(LogHas("the hold ended: the device is started again")) << ReadFile(log());
    ASSERT_TRUE(LogHas("heartbeats resume")) << ReadFile(log());
    const std::size_t resumedAt = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(resumedAt + 1));
    std::vector<std::string> commands;
    for (const auto& frame : device.frames())
        if (frame.bytes == "SP\n\r" || frame.bytes == "ST\n\r") commands.push_back(frame.bytes);
    EXPECT_EQ(commands, (std::vector<std::string>{"SP\n\r", "ST\n\r"}));
    EXPECT_FALSE(Record().contains("hold")) << Record().dump();
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
}

// A failed check that a feeder recorded is the reason for a reset only while it fails: the next
// feeder (a restart) clears it when that check passes, or at once when the file no longer has
// it; a check that still fails keeps it.
struct EarlierFailureCase {
    const char* name;
    friend void PrintTo(const EarlierFailureCase& c, std::ostream* out) { *out << c.name; }
    const char* nextFile;
    bool kept;
};

class EarlierFailure : public FeedRecord,
                       public ::testing::WithParamInterface<EarlierFailureCase> {};

TEST_P(EarlierFailure, IsClearedByTheNextFeederOnceNoLongerTheReason) {
    const EarlierFailureCase& c = GetParam();
    const std::string failing = file("failing");
    std::ofstream(failing) << "";
    WriteConfig(
        "period = 1\n[[check]]\nname = \"miner\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"! test -e " +
        failing + "\"]\ninterval = 1\ntimeout = 1\nretry = 0\n");
    auto first = Start({}, StateEnvironment());
    ASSERT_TRUE(PollUntil([&] { return Record()["boots"][0].contains("check_failed"); }, kRunLimit))
        << ReadFile(log());
    End(first);

    // The next feeder's log only: the first one's says the same.
    std::filesystem::remove(log());
    if (!c.kept) std::filesystem::remove(failing);
    WriteConfig(c.nextFile);
    auto next = Start({}, StateEnvironment());
    ASSERT_TRUE(LogHas("feeding every 1 s")) << ReadFile(log());
    if (c.kept) {
        ASSERT_TRUE(LogHas("check miner counts as failed (reset)")) << ReadFile(log());
    } else {
        EXPECT_TRUE(
            PollUntil([&] { return !Record()["boots"][0].contains("check_failed"); }, kRunLimit))
            << Record().dump();
    }
    End(next);
    EXPECT_EQ(Record()["boots"][0].contains("check_failed"), c.kept) << Record().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierFailure,
    ::testing::Values(EarlierFailureCase{"Recovered",
                                         "period = 1\n[[check]]\nname = \"miner\"\n"
                                         "type = \"command\"\ncommand = [\"/bin/true\"]\n"
                                         "interval = 1\ntimeout = 1\nretry = 0\n",
                                         false},
                      EarlierFailureCase{"NoLongerConfigured", "period = 1\n", false},
                      EarlierFailureCase{"StillFailing",
                                         "period = 1\n[[check]]\nname = \"miner\"\n"
                                         "type = \"command\"\ncommand = [\"/bin/false\"]\n"
                                         "interval = 1\ntimeout = 1\nretry = 0\n",
                                         true}),
    [](const auto& info) { return std::string(info.param.name); });

// The feeder's own reboot holds only for the reboot it asked for: when a feeder starts again in
// that boot, the reboot did not come, and a later shutdown's stop goes out (and is clean).
TEST_F(FeedRecord, AnOwnRebootThatDidNotComeNoLongerKeepsTheShutdownsStop) {
    WriteConfig(
        "period = 1\nreboot_command = [\"/bin/true\"]\n"
        "[[check]]\nname = \"web\"\ntype = \"unit\"\nunit = \"web.service\"\n"
        "interval = 1\ntimeout = 1\nretry = 0\naction = \"reboot\"\n");
    auto asking = Start({}, StateEnvironment());
    ASSERT_TRUE(PollUntil([&] { return Record()["boots"][0].contains("own_reboot"); }, kRunLimit))
        << ReadFile(log());
    End(asking);

    WriteConfig("period = 1\non_stop = \"keep\"\n");
    const std::size_t before = Heartbeats();
    auto next = Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(before + 1)) << ReadFile(log());
    End(next);
    EXPECT_FALSE(Record()["boots"][0].contains("own_reboot")) << Record().dump();

    device.clearLog();
    const ProgramRun stop = Rizconfig({"stop", "--reason", "shutdown"});
    EXPECT_EQ(stop.exitCode(), 0) << stop.err;
    EXPECT_EQ(stop.out.find("Not stopped"), std::string::npos) << stop.out;
    EXPECT_NE(device.receivedBytes().find("SP\n\r"), std::string::npos);
    EXPECT_EQ(Record()["boots"][0]["stopped"]["reason"], "shutdown") << Record().dump();
}

// The feed unit names itself; started while the boot's start-up ran (systemd's manager has not
// finished it), its first heartbeat weighs in the boot-loop rule.
TEST_F(FeedRecord, TheFeedUnitStartedWithTheBootIsWeighedInTheBootLoopRule) {
    WriteExecutable(tools.path() + "/systemctl",
                    "#!/bin/sh\n"
                    "case \"$1 $3 $4\" in\n"
                    "  'show --property=InactiveExitTimestampMonotonic rizconfig-feed.service') "
                    "echo 4000000;;\n"
                    "  'show --property=FinishTimestampMonotonic ') echo 0;;\n"
                    "  *) exit 1;;\n"
                    "esac\n");
    WriteConfig("period = 1\n");
    std::vector<std::string> environment = StateEnvironment();
    environment.push_back("RIZCONFIG_STARTED_BY=rizconfig-feed.service");
    auto feed = Start({}, environment);
    ASSERT_TRUE(HeartbeatsReach(1)) << ReadFile(log());
    ASSERT_TRUE(PollUntil(
        [&] { return Record()["boots"][0].contains("first_heartbeat_from_boot"); }, kRunLimit));
    End(feed);
    EXPECT_EQ(Record()["boots"][0]["first_heartbeat_from_boot"], true) << Record().dump();
}

// `shutdown = "keep"` in the feeder's file leaves the device armed through the shutdown.
TEST_F(FeedRecord, AFileThatKeepsTheDeviceArmedLeavesTheShutdownsStopUndone) {
    WriteConfig("period = 1\nshutdown = \"keep\"\n");
    auto feed = Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(1));
    End(feed);
    device.clearLog();
    const ProgramRun stop = Rizconfig({"stop", "--reason", "shutdown"});
    EXPECT_EQ(stop.exitCode(), 0) << stop.err;
    EXPECT_EQ(stop.out,
              "Not stopped: the feeder's file says shutdown = \"keep\": the device stays armed "
              "through the shutdown\n");
    EXPECT_TRUE(device.receivedBytes()
                    .empty());  // The shutdown itself is recorded: the next boot reads it as clean.
    EXPECT_EQ(Record()["boots"][0]["shutdown"]["kept_armed_by"], "shutdown = \"keep\"")
        << Record().dump();
}

}  // namespace
}  // namespace feed_test
