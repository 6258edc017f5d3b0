// One feeder per board, a feeder that ends cleanly, and what the other runs say of it, as a rig
// owner meets them: a second feeder on the device refused; a feeder ended on purpose stops the
// device it armed (unless its file keeps it armed) and the next feeder arms it again; `set`
// refuses a waiting time below a running feeder's period; `show` names the board's feeder; and
// the feeder's own lines while it waits for the device, and when a check passes again.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "tests/feed_fixture.h"

namespace feed_test {
namespace {

constexpr const char* kStopFrame = "SP\n\r";

class FeedBoard : public FeedOnDevice {
protected:
    FeedBoard() { device.setCycleState(rizsim::kWaitingForAlive); }

    std::vector<std::string> StateEnvironment() const {
        return {"STATE_DIRECTORY=" + state.path(),
                "RIZCONFIG_BOOT_ID=bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", "RIZCONFIG_UPTIME=42"};
    }
    nlohmann::json BootRecord() const {
        const std::string text = ReadFile(state.path() + "/state.json");
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text)["boots"][0];
    }
    ProgramRun Rizconfig(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports", ports.path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, Environment(StateEnvironment()), kRunLimit);
    }
    ChildProgram* StartFeeding(const std::vector<std::string>& options = {}) {
        auto feed = Start(options, StateEnvironment());
        // By the second heartbeat the feeder has told what it does (after the first).
        EXPECT_TRUE(HeartbeatsReach(2)) << ReadFile(log());
        return feed;
    }
    std::size_t Stops() const {
        std::size_t count = 0;
        for (const auto& frame : device.frames())
            count += frame.bytes == kStopFrame;
        return count;
    }

    TempDir state;
};

// How a feeder ended on purpose leaves the device: stopped, or armed where its file (or the
// shutdown with shutdown = "keep") says so. At a shutdown the shutdown unit stops before the
// feeder: it stops the device, or records that it stays armed.
struct Ending {
    const char* name;
    const char* file;       // added to "period = 1\n"
    int signal;             // what ends it
    const char* system;     // what systemctl is-system-running says; null: nothing
    bool shutdownUnit;      // `stop --reason shutdown` runs first, as the shutdown unit's stop
    const char* stoppedBy;  // the stop's reason in the record; null: the device stays armed
    const char* logged;     // a piece of the feeder's last line
    const char* keptBy;     // null: no "feeder_kept_armed" in the record
};

void PrintTo(const Ending& e, std::ostream* out) {
    *out << e.name;
}

class FeedEnds : public FeedBoard, public ::testing::WithParamInterface<Ending> {};

TEST_P(FeedEnds, StopsTheDeviceItArmedUnlessItsFileKeepsItArmed) {
    const Ending& e = GetParam();
    if (e.system) {
        WriteExecutable(tools.path() + "/systemctl",
                        std::string("#!/bin/sh\n[ \"$1\" = is-system-running ] && echo ") +
                            e.system + "\nexit 0\n");
    }
    WriteConfig(std::string("period = 1\n") + e.file);
    auto feed = StartFeeding();
    ASSERT_TRUE(HeartbeatsReach(2));
    if (e.shutdownUnit) {
        const ProgramRun unit = Rizconfig({"stop", "--reason", "shutdown"});
        ASSERT_EQ(unit.exitCode(), kExitDone) << unit.err;
    }
    ::kill(feed->pid(), e.signal);
    if (e.signal == SIGKILL) {
        feed->WaitForEnd(kRunLimit);
        Judged(feed);
    } else {
        EXPECT_EQ(Describe(feed->WaitForEnd(kRunLimit)), Exited(kExitDone)) << ReadFile(log());
        Judged(feed);
        EXPECT_TRUE(LogHas(e.logged)) << ReadFile(log());
    }
    // Stopped: by a stop that no heartbeat followed.
    const auto frames = device.frames();
    const auto lastStop = std::find_if(frames.rbegin(), frames.rend(),
                                       [](const auto& f) { return f.bytes == kStopFrame; });
    if (e.stoppedBy) {
        ASSERT_NE(lastStop, frames.rend());
        EXPECT_EQ(std::count_if(frames.rbegin(), lastStop,
                                [](const auto& f) { return f.bytes == "$WD"; }),
                  0);
    } else {
        EXPECT_EQ(lastStop, frames.rend());
    }
    EXPECT_EQ(device.cycleState(),
              e.stoppedBy ? rizsim::kWaitingForStart : rizsim::kWaitingForAlive);
    const nlohmann::json boot = BootRecord();
    if (e.stoppedBy) {
        EXPECT_EQ(boot["stopped"]["reason"], e.stoppedBy) << boot.dump();
    } else {
        EXPECT_FALSE(boot.contains("stopped")) << boot.dump();
    }
    if (e.keptBy)
        EXPECT_EQ(boot["feeder_kept_armed"]["kept_by"], e.keptBy) << boot.dump();
    else
        EXPECT_FALSE(boot.contains("feeder_kept_armed")) << boot.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedEnds,
    ::testing::Values(
        Ending{"Sigterm", "", SIGTERM, nullptr, false, "feeder stopped",
               "ended by signal 15; the device is stopped (feeder stopped): the next start of a "
               "feeder arms it again",
               nullptr},
        Ending{"CtrlC", "", SIGINT, nullptr, false, "feeder stopped",
               "ended by signal 2; the device is stopped", nullptr},
        Ending{"OnStopKeep", "on_stop = \"keep\"\n", SIGTERM, nullptr, false, nullptr,
               "ended by signal 15; the device stays armed (on_stop = \"keep\"): it resets the "
               "machine unless a heartbeat comes within its waiting time (60 s)",
               "on_stop = \"keep\""},
        Ending{"ShutdownKeepInAShutdown", "shutdown = \"keep\"\n", SIGTERM, "stopping", false,
               nullptr, "the device stays armed (shutdown = \"keep\")", "shutdown = \"keep\""},
        // The units' transient user cannot ask systemd: the shutdown unit's record decides.
        Ending{"ShutdownKeepAfterTheShutdownUnitWithoutAnAnswer", "shutdown = \"keep\"\n", SIGTERM,
               "unknown", true, nullptr, "the device stays armed (shutdown = \"keep\")",
               "shutdown = \"keep\""},
        Ending{"ShutdownKeepStoppedByHand", "shutdown = \"keep\"\n", SIGTERM, "running", false,
               "feeder stopped",
               "shutdown = \"keep\" does not apply: no shutdown is under way (systemctl "
               "is-system-running: running)",
               nullptr},
        Ending{"ShutdownKeepWithTheShutdownUnitAndTheFeederStoppedByHand", "shutdown = \"keep\"\n",
               SIGTERM, "running", true, "feeder stopped", "the device is stopped (feeder stopped)",
               nullptr},
        // The shutdown unit's stop comes while the feeder runs: it pauses, and leaves the
        // device stopped at its end.
        Ending{"ShutdownStopsTheDeviceBeforeTheFeederEnds", "", SIGTERM, "unknown", true,
               "shutdown", "the device was stopped already: it stays so", nullptr},
        // Not on purpose: the device stays armed, and resets a machine whose feeder died.
        Ending{"Killed", "", SIGKILL, nullptr, false, nullptr, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The feeder's own stop is not the owner's: the next feeder (systemctl restart, an upgrade)
// feeds, and so arms, the device again.
TEST_F(FeedBoard, TheNextFeederArmsTheDeviceItsPredecessorStopped) {
    WriteConfig("period = 1\n");
    auto first = StartFeeding();
    End(first);
    ASSERT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    const std::size_t before = Heartbeats();
    Start({}, StateEnvironment());
    ASSERT_TRUE(HeartbeatsReach(before + 1)) << ReadFile(log());
    EXPECT_TRUE(
        PollUntil([&] { return device.cycleState() == rizsim::kWaitingForAlive; }, kRunLimit));
    EXPECT_EQ(ReadFile(log()).find("heartbeats pause"), std::string::npos) << ReadFile(log());
}

TEST_F(FeedBoard, ASecondFeederOnTheDeviceIsRefusedAndOneOnAnotherDeviceRuns) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    WriteConfig("period = 1\n");
    auto first = StartFeeding({"--device", "COM5"});
    const ProgramRun second = RunProgram(
        {RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM5", "feed", "--config", config()},
        Environment(StateEnvironment()), kRunLimit);
    EXPECT_EQ(second.exitCode(), kExitUsage) << second.err;
    EXPECT_EQ(second.err, "rizconfig: the device is fed already by the feeder of pid " +
                              std::to_string(first->pid()) + " (" + config() +
                              "), feeding COM5; one feeder per device: stop that one first\n");
    // The first one goes on feeding, and is still the one the record names.
    const std::size_t fed = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(fed + 1));

    const std::string otherLog = file("other.log");
    ChildProgram onOther(
        {RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM6", "feed", "--config", config()},
        Environment(StateEnvironment()), file("other.out"), otherLog);
    EXPECT_TRUE(PollUntil(
        [&] {
            const auto frames = other.frames();
            return std::any_of(frames.begin(), frames.end(),
                               [](const auto& f) { return f.bytes == "$WD"; });
        },
        kRunLimit))
        << ReadFile(otherLog);
    EXPECT_EQ(Describe(onOther.Terminate(kRunLimit)), Exited(kExitDone)) << ReadFile(otherLog);
    other.unplug();

    // One that scans finds its device only by feeding it: the log says that two feed it.
    const std::string scanLog = file("scan.log");
    ChildProgram scanning({RIZCONFIG_PATH, "--ports", ports.path(), "feed", "--config", config()},
                          Environment(StateEnvironment()), file("scan.out"), scanLog);
    EXPECT_TRUE(PollUntil(
        [&] {
            return ReadFile(scanLog).find("the feeder of pid " + std::to_string(first->pid()) +
                                          " (" + config() + ") feeds this device too") !=
                   std::string::npos;
        },
        kRunLimit))
        << ReadFile(scanLog);
    EXPECT_EQ(Describe(scanning.Terminate(kRunLimit)), Exited(kExitDone)) << ReadFile(scanLog);
    End(first);
}

// With two boards, each with its feeder, a stop is the stopped board's: its feeder pauses, the
// other board's feeder goes on feeding (its board would otherwise reset the machine).
TEST_F(FeedBoard, AStopOfOneBoardLeavesTheOtherBoardsFeederFeeding) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    auto first = StartFeeding({"--device", "COM5"});
    const std::string otherLog = file("other.log");
    ChildProgram onOther(
        {RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM6", "feed", "--config", config()},
        Environment(StateEnvironment()), file("other.out"), otherLog);
    const auto otherHeartbeats = [&other] {
        std::size_t count = 0;
        for (const auto& frame : other.frames())
            count += frame.bytes == "$WD";
        return count;
    };
    ASSERT_TRUE(PollUntil([&] { return otherHeartbeats() >= 1; }, kRunLimit)) << ReadFile(otherLog);

    const ProgramRun stop = Rizconfig({"--device", "COM5", "stop", "--reason", "maintenance"});
    ASSERT_EQ(stop.exitCode(), 0) << stop.err;
    EXPECT_TRUE(LogHas("the device was stopped (maintenance)")) << ReadFile(log());
    const std::size_t fedOther = otherHeartbeats();
    EXPECT_TRUE(PollUntil([&] { return otherHeartbeats() >= fedOther + 3; }, kRunLimit))
        << ReadFile(otherLog);
    EXPECT_EQ(ReadFile(otherLog).find("the device was stopped"), std::string::npos)
        << ReadFile(otherLog);
    EXPECT_EQ(Describe(onOther.Terminate(kRunLimit)), Exited(kExitDone)) << ReadFile(otherLog);
    End(first);
}

// With two boards, a hold is the held board's: the other board's feeder goes on feeding and
// does not take the hold's end; the held board's feeder ends it and starts its board again.
TEST_F(FeedBoard, AHoldOfOneBoardIsEndedByItsOwnFeederOnly) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    auto first = StartFeeding({"--device", "COM5"});
    const std::string otherLog = file("other.log");
    ChildProgram onOther(
        {RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM6", "feed", "--config", config()},
        Environment(StateEnvironment()), file("other.out"), otherLog);
    const auto otherFrames = [&other](const std::string& bytes) {
        std::size_t count = 0;
        for (const auto& frame : other.frames())
            count += frame.bytes == bytes;
        return count;
    };
    ASSERT_TRUE(PollUntil([&] { return otherFrames("$WD") >= 1; }, kRunLimit))
        << ReadFile(otherLog);

    const ProgramRun hold = Rizconfig({"--device", "COM5", "hold", "--for", "3"});
    ASSERT_EQ(hold.exitCode(), 0) << hold.err;
    ASSERT_TRUE(LogHas("the hold ended: the device is started again")) << ReadFile(log());
    const std::size_t fedOther = otherFrames("$WD");
    EXPECT_TRUE(PollUntil([&] { return otherFrames("$WD") >= fedOther + 2; }, kRunLimit));
    const std::string said = ReadFile(otherLog);
    EXPECT_EQ(said.find("the device is held"), std::string::npos) << said;
    EXPECT_EQ(said.find("the hold ended"), std::string::npos) << said;
    EXPECT_EQ(otherFrames("SP\n\r") + otherFrames("ST\n\r"), 0u);
    EXPECT_EQ(Describe(onOther.Terminate(kRunLimit)), Exited(kExitDone)) << ReadFile(otherLog);
    End(first);
}

// A hold of a board that no feeder feeds is kept by a timer, though another board's feeder runs:
// that feeder neither pauses for it nor ends it. A hold of another board while it lasts is
// refused, and the first hold stays.
TEST_F(FeedBoard, AHoldOfABoardWithoutAFeederIsKeptByATimerNotByAnotherBoardsFeeder) {
    WriteExecutable(tools.path() + "/systemd-run",
                    "#!/bin/sh\necho \"$@\" >" + tools.path() + "/systemd-run.args\n");
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    auto first = StartFeeding({"--device", "COM5"});

    const ProgramRun hold = Rizconfig({"--device", "COM6", "hold", "--for", "1m"});
    ASSERT_EQ(hold.exitCode(), 0) << hold.err;
    EXPECT_EQ(other.cycleState(), rizsim::kWaitingForStart);
    const nlohmann::json held = nlohmann::json::parse(ReadFile(state.path() + "/state.json"));
    EXPECT_EQ(held["hold"]["keeper"], "timer") << held.dump();
    EXPECT_NE(ReadFile(tools.path() + "/systemd-run.args").find("--device COM6 hold --end"),
              std::string::npos);

    const ProgramRun second = Rizconfig({"--device", "COM5", "hold", "--for", "1m"});
    EXPECT_EQ(second.exitCode(), kExitUsage) << second.err;
    EXPECT_NE(second.err.find("one hold at a time"), std::string::npos) << second.err;
    EXPECT_EQ(Stops(), 0u);
    const nlohmann::json after = nlohmann::json::parse(ReadFile(state.path() + "/state.json"));
    EXPECT_EQ(after["hold"], held["hold"]) << after.dump();

    // Past the time of a shorter hold of the same board, this feeder goes on feeding its own
    // board and leaves the hold to its timer.
    const ProgramRun shorter = Rizconfig({"--device", "COM6", "hold", "--for", "2"});
    ASSERT_EQ(shorter.exitCode(), 0) << shorter.err;
    const std::size_t fed = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(fed + 4)) << ReadFile(log());
    EXPECT_EQ(ReadFile(log()).find("held"), std::string::npos) << ReadFile(log());
    EXPECT_EQ(ReadFile(log()).find("the hold ended"), std::string::npos) << ReadFile(log());
    EXPECT_EQ(other.cycleState(), rizsim::kWaitingForStart);
    EXPECT_TRUE(nlohmann::json::parse(ReadFile(state.path() + "/state.json")).contains("hold"));
    End(first);
}

// With two boards, the sleep hook's stop and its re-arm are the board's it reached: the other
// board's feeder goes on feeding through it, and the stopped board's feeder resumes after it.
TEST_F(FeedBoard, TheSleepHooksStopPausesOnlyTheReachedBoardsFeeder) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    auto first = StartFeeding({"--device", "COM5"});
    const std::string otherLog = file("other.log");
    ChildProgram onOther(
        {RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM6", "feed", "--config", config()},
        Environment(StateEnvironment()), file("other.out"), otherLog);
    const auto otherHeartbeats = [&other] {
        std::size_t count = 0;
        for (const auto& frame : other.frames())
            count += frame.bytes == "$WD";
        return count;
    };
    ASSERT_TRUE(PollUntil([&] { return otherHeartbeats() >= 1; }, kRunLimit)) << ReadFile(otherLog);

    const ProgramRun pre = Rizconfig({"--device", "COM5", "sleep-hook", "pre", "suspend"});
    ASSERT_EQ(pre.exitCode(), 0) << pre.err;
    EXPECT_TRUE(LogHas("the device was stopped (sleep)")) << ReadFile(log());
    const std::size_t fedOther = otherHeartbeats();
    EXPECT_TRUE(PollUntil([&] { return otherHeartbeats() >= fedOther + 3; }, kRunLimit))
        << ReadFile(otherLog);
    EXPECT_EQ(ReadFile(otherLog).find("the device was stopped"), std::string::npos)
        << ReadFile(otherLog);

    // The other board's resume finds nothing of its own to do.
    const ProgramRun otherPost = Rizconfig({"--device", "COM6", "sleep-hook", "post", "suspend"});
    EXPECT_EQ(otherPost.exitCode(), 0) << otherPost.err;
    EXPECT_EQ(otherPost.out, "The sleep did not stop the device: nothing to do.\n");
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);

    const ProgramRun post = Rizconfig({"--device", "COM5", "sleep-hook", "post", "suspend"});
    EXPECT_EQ(post.exitCode(), 0) << post.err;
    EXPECT_TRUE(LogHas("heartbeats resume")) << ReadFile(log());
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_EQ(Describe(onOther.Terminate(kRunLimit)), Exited(kExitDone)) << ReadFile(otherLog);
    End(first);
}

// Without a device named, the sleep hook stops every board that is fed (the one the scan finds,
// the board of each running feeder, one the record shows armed) and starts each again after.
TEST_F(FeedBoard, TheSleepHookWithoutADeviceCoversEveryFedBoard) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForAlive);
    WriteConfig("period = 1\n");
    const std::string otherLog = file("other.log");
    ChildProgram onOther(
        {RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM6", "feed", "--config", config()},
        Environment(StateEnvironment()), file("other.out"), otherLog);
    ASSERT_TRUE(PollUntil(
        // By its second heartbeat the feeder has told which board it feeds.
        [&other] {
            const auto frames = other.frames();
            return std::count_if(frames.begin(), frames.end(),
                                 [](const auto& f) { return f.bytes == "$WD"; }) >= 2;
        },
        kRunLimit))
        << ReadFile(otherLog);

    // This board is the timer's, armed by a start that the record keeps.
    ASSERT_EQ(Rizconfig({"--device", "COM5", "start"}).exitCode(), 0);
    const ProgramRun pre = Rizconfig({"sleep-hook", "pre", "suspend"});
    EXPECT_EQ(pre.exitCode(), 0) << pre.err;
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    EXPECT_EQ(other.cycleState(), rizsim::kWaitingForStart);
    EXPECT_TRUE(PollUntil(
        [&] {
            return ReadFile(otherLog).find("the device was stopped (sleep)") != std::string::npos;
        },
        kRunLimit))
        << ReadFile(otherLog);

    const ProgramRun post = Rizconfig({"sleep-hook", "post", "suspend"});
    EXPECT_EQ(post.exitCode(), 0) << post.err;
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_EQ(other.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_EQ(Describe(onOther.Terminate(kRunLimit)), Exited(kExitDone)) << ReadFile(otherLog);
}

// set refuses a waiting time that a running feeder's period cannot keep up with, as it does for
// the heartbeat timer's; --force sets it.
TEST_F(FeedBoard, SetRefusesAWaitingTimeBelowTwiceTheFeedersPeriod) {
    WriteConfig("period = 2\n");
    auto feed = StartFeeding();
    const ProgramRun refused = Rizconfig({"set", "--waiting", "4"});
    EXPECT_EQ(refused.exitCode(), kExitUsage) << refused.out;
    EXPECT_EQ(refused.err,
              "rizconfig: a waiting time of 4 s is not more than twice the period of the feeder "
              "of this device (2 s; pid " +
                  std::to_string(feed->pid()) + ", " + config() +
                  "): one late heartbeat would reset the machine; give more than 4 s, or "
                  "--force; nothing was sent\n");
    EXPECT_TRUE(SettingFrames().empty());
    const ProgramRun forced = Rizconfig({"set", "--waiting", "4", "--force"});
    EXPECT_EQ(forced.exitCode(), kExitDone) << forced.err;
    const ProgramRun enough = Rizconfig({"set", "--waiting", "5"});
    EXPECT_EQ(enough.exitCode(), kExitDone) << enough.err;
}

// show's "Feeder:" line, its JSON and its metrics follow what the board's feeder does.
TEST_F(FeedBoard, ShowSaysWhatTheBoardsFeederDoes) {
    const ProgramRun none = Rizconfig({"show"});
    EXPECT_NE(none.out.find("\nFeeder:        none\n"), std::string::npos) << none.out;

    WriteConfig("period = 1\n");
    auto feed = StartFeeding();
    const std::string pid = std::to_string(feed->pid());
    ProgramRun text;
    ASSERT_TRUE(PollUntil(
        [&] {
            text = Rizconfig({"show"});
            return text.out.find("\nFeeder:        feeding every 1 s with " + config() + " (pid " +
                                 pid + ")\n") != std::string::npos;
        },
        kRunLimit))
        << text.out;
    const nlohmann::json json = nlohmann::json::parse(Rizconfig({"show", "--json"}).out);
    EXPECT_EQ(json["feeder"]["state"], "feeding") << json.dump();
    EXPECT_EQ(json["feeder"]["pid"], feed->pid());
    EXPECT_EQ(json["feeder"]["period"], 1.0);
    EXPECT_NE(Rizconfig({"show", "--prometheus"})
                  .out.find("rizconfig_feeder_running{port=\"COM5\"} 1\n"
                            "# HELP rizconfig_feeder_feeding"),
              std::string::npos);

    ASSERT_EQ(Rizconfig({"stop", "--reason", "maintenance"}).exitCode(), kExitDone);
    ASSERT_TRUE(LogHas("heartbeats pause")) << ReadFile(log());
    ASSERT_TRUE(PollUntil(
        [&] {
            text = Rizconfig({"show"});
            return text.out.find("\nFeeder:        paused by a stop (maintenance) since ") !=
                   std::string::npos;
        },
        kRunLimit))
        << text.out;
    const nlohmann::json paused = nlohmann::json::parse(Rizconfig({"show", "--json"}).out);
    EXPECT_EQ(paused["feeder"]["state"], "paused") << paused.dump();
    EXPECT_EQ(paused["feeder"]["reason"], "maintenance");
    EXPECT_NE(
        Rizconfig({"show", "--prometheus"}).out.find("rizconfig_feeder_feeding{port=\"COM5\"} 0\n"),
        std::string::npos);

    End(feed);
    const ProgramRun after = Rizconfig({"show"});
    EXPECT_NE(after.out.find("\nFeeder:        none\n"), std::string::npos) << after.out;
}

TEST_F(FeedBoard, ShowNamesTheCheckThatStoppedTheFeeding) {
    WriteConfig(
        "period = 1\n[[check]]\nname = \"miner\"\ntype = \"command\"\n"
        "command = [\"/bin/false\"]\ninterval = 1\ntimeout = 1\nretry = 0\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(LogHas("feeding stopped by check miner")) << ReadFile(log());
    ProgramRun text;
    EXPECT_TRUE(PollUntil(
        [&] {
            text = Rizconfig({"show"});
            return text.out.find("\nFeeder:        feeding stopped by check miner since ") !=
                   std::string::npos;
        },
        kRunLimit))
        << text.out;
}

// Without the device the feeder says it waits, until the first heartbeat goes out.
TEST_F(FeedBoard, WithoutADeviceItSaysItWaitsUntilTheFirstHeartbeat) {
    device.unplug();
    WriteConfig("period = 1\n");
    Start({}, StateEnvironment());
    ASSERT_TRUE(LogHas("no device: no heartbeat sent")) << ReadFile(log());
    EXPECT_TRUE(LogHas("waiting for the device; then feeding every 1 s; checks: none"));
    EXPECT_EQ(ReadFile(log()).find("\nfeeding every"), std::string::npos) << ReadFile(log());
    ASSERT_TRUE(device.replug());
    EXPECT_TRUE(LogHas("the device is there: COM5 (")) << ReadFile(log());
    EXPECT_TRUE(LogHas("; feeding every 1 s\n")) << ReadFile(log());
}

// Lines that read as cut short: a check that passes again with nothing to say, and one check
// after a reload.
TEST_F(FeedBoard, LinesWithNothingLeftDangling) {
    const std::string broken = file("broken");
    std::ofstream(broken) << "x";
    WriteConfig(
        "period = 1\n[[check]]\nname = \"svc\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"test ! -e " +
        broken + "\"]\ninterval = 1\ntimeout = 1\nretry = 60\n");
    auto feed = StartFeeding();
    ASSERT_TRUE(LogHas("check svc failed")) << ReadFile(log());
    std::filesystem::remove(broken);
    ASSERT_TRUE(LogHas("check svc passes again\n")) << ReadFile(log());
    ::kill(feed->pid(), SIGHUP);
    EXPECT_TRUE(LogHas(config() + " read again: feeding every 1 s, 1 check\n")) << ReadFile(log());
}

}  // namespace
}  // namespace feed_test
