// The resets nobody wanted, kept away: the shutdown's stop and its skip on the feeder's own
// reboot; the system-sleep hook before and after a sleep, with an armed and an unarmed device;
// a hold that ends by itself (its timer's run) or by --end, with no heartbeat meanwhile; and the
// delayed start refused when it is shorter than the machine's boot. The built programs on the
// simulated device, as systemd and a user run them.
#include <signal.h>
#include <unistd.h>
#include <utmpx.h>

#include <atomic>
#include <ctime>
#include <fstream>

#include "tests/record_fixture.h"
#include "tests/support/files.h"

#ifndef SLEEP_HOOK_PATH
#error "SLEEP_HOOK_PATH names the system-sleep hook written for the build tree"
#endif

namespace cli_test {
namespace {

using Json = nlohmann::json;
using FrameList = std::vector<std::string>;

const std::string kCycle = "M?\n\r", kStop = "SP\n\r", kStart = "ST\n\r", kBeat = "$WD",
                  kConfig = "C?\n\r";

// --- The shutdown ------------------------------------------------------------------------

struct ShutdownCase {
    const char* name;
    friend void PrintTo(const ShutdownCase& c, std::ostream* out) { *out << c.name; }
    std::vector<std::string> environment;
    Json thisBoot;  // added to this boot's record
    bool stops;
    const char* said;
};

class Shutdown : public RecordOnDevice, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(Shutdown, StopsTheDeviceUnlessItIsToStayArmed) {
    const ShutdownCase& c = GetParam();
    device.setCycleState(rizsim::kWaitingForAlive);
    extraEnvironment.insert(extraEnvironment.end(), c.environment.begin(), c.environment.end());
    if (!c.thisBoot.is_null()) {
        Json record = Boots({});
        record["boots"].push_back({{"boot_id", kThisBoot}, {"started", UnixNow() - 600}});
        record["boots"][0].update(c.thisBoot);
        WriteRecord(record);
    }
    // As rizconfig-shutdown.service runs it.
    const ProgramRun run = Rizconfig({"stop", "--reason", "shutdown"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    if (c.stops) {
        EXPECT_EQ(Frames(), (FrameList{kStop, kCycle}));
        EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
        EXPECT_EQ(Record()["boots"][0]["stopped"]["reason"], "shutdown");
    } else {
        EXPECT_TRUE(device.receivedBytes().empty()) << device.receivedBytes();
        EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shutdown,
    ::testing::Values(
        ShutdownCase{"Disarms", {}, nullptr, true, "Cycle state:   2, Waiting for start"},
        ShutdownCase{"DisarmsAsSet", {"RIZCONFIG_SHUTDOWN=disarm"}, nullptr, true, "Cycle state:"},
        ShutdownCase{"KeptArmedAsSet",
                     {"RIZCONFIG_SHUTDOWN=keep"},
                     nullptr,
                     false,
                     "Not stopped: RIZCONFIG_SHUTDOWN=keep"},
        ShutdownCase{"FeedersOwnReboot",
                     {},
                     {{"own_reboot", {{"check", "web"}, {"action", "reboot"}, {"at", UnixNow()}}}},
                     false,
                     "Not stopped: this reboot is the feeder's own (check `web` failed)"}),
    [](const auto& info) { return std::string(info.param.name); });

// With two boards, the shutdown's stop (no device named) covers each one the record shows armed
// in this boot (started), besides the one the scan finds; a stop naming its device stops that
// one only.
TEST_F(RecordOnDevice, TheShutdownStopsEveryBoardArmedInThisBoot) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForStart);
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun start = Rizconfig({"--device", "COM6", "start"});
    ASSERT_EQ(start.exitCode(), kExitDone) << start.err;
    ASSERT_NE(other.cycleState(), rizsim::kWaitingForStart);

    const ProgramRun named = Rizconfig({"--device", "COM5", "stop", "--reason", "shutdown"});
    EXPECT_EQ(named.exitCode(), kExitDone) << named.err;
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    EXPECT_NE(other.cycleState(), rizsim::kWaitingForStart);

    ASSERT_EQ(Rizconfig({"--device", "COM5", "start"}).exitCode(), kExitDone);
    ASSERT_NE(device.cycleState(), rizsim::kWaitingForStart);
    const ProgramRun shutdown = Rizconfig({"stop", "--reason", "shutdown"});
    EXPECT_EQ(shutdown.exitCode(), kExitDone) << shutdown.err;
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    EXPECT_EQ(other.cycleState(), rizsim::kWaitingForStart);
}

// --- Suspend and hibernate -----------------------------------------------------------------

class SleepHook : public RecordOnDevice {
protected:
    // The hook as systemd-sleep runs it: `hook pre|post suspend`, RIZCONFIG_OPTIONS in its
    // environment pointing at the simulated device.
    ProgramRun Hook(const std::string& phase) {
        std::vector<std::string> env = Environment();
        env.push_back("RIZCONFIG_OPTIONS=--ports " + ports.path());
        return RunProgram({"/bin/sh", SLEEP_HOOK_PATH, phase, "suspend"}, env, kRunLimit);
    }
    // The devices of this boot's record that the sleep stopped.
    std::vector<std::string> SleepDisarmed() const {
        std::vector<std::string> names;
        const Json record = Record();
        if (!record.is_object()) return names;
        const Json boots = record.value("boots", Json::array());
        for (const Json& boot : boots) {
            const Json devices = boot.value("devices", Json::object());
            for (const auto& [name, device] : devices.items())
                if (boot["boot_id"] == kThisBoot && device.value("sleep_disarmed", false))
                    names.push_back(name);
        }
        return names;
    }
};

TEST_F(SleepHook, AnArmedDeviceIsStoppedForTheSleepAndArmedAndFedAfterIt) {
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun pre = Hook("pre");
    EXPECT_EQ(pre.exitCode(), kExitDone) << pre.err;
    EXPECT_EQ(Frames(), (FrameList{kCycle, kStop, kCycle}));
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    const std::vector<std::string> stopped = SleepDisarmed();
    ASSERT_EQ(stopped.size(), 1u) << Record().dump();
    EXPECT_EQ(Record()["boots"][0]["stopped"]["reason"], "sleep");
    EXPECT_EQ(Record()["boots"][0]["stopped"]["device"], stopped[0]);

    device.clearLog();
    const ProgramRun post = Hook("post");
    EXPECT_EQ(post.exitCode(), kExitDone) << post.err;
    EXPECT_EQ(Frames(), (FrameList{kStart, kBeat, kCycle}));
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_TRUE(SleepDisarmed().empty()) << Record().dump();
    // Another resume without a sleep before it changes nothing.
    device.clearLog();
    EXPECT_EQ(Hook("post").exitCode(), kExitDone);
    EXPECT_TRUE(device.receivedBytes().empty());
}

// A record written before devices were told apart: its sleep's stop is the reached device's.
TEST_F(SleepHook, AnOldFormSleepRecordIsTheReachedDevicesSleep) {
    Json record = Boots({});
    record["sleep_disarmed_boot"] = kThisBoot;
    WriteRecord(record);
    const ProgramRun post = Hook("post");
    EXPECT_EQ(post.exitCode(), kExitDone) << post.err;
    EXPECT_EQ(Frames(), (FrameList{kStart, kBeat, kCycle}));
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_FALSE(Record().contains("sleep_disarmed_boot")) << Record().dump();
}

TEST_F(SleepHook, ADeviceThatWasNotArmedGetsNothing) {
    // Stopped, in the autostart mode: a heartbeat after the sleep would arm it.
    const ProgramRun pre = Hook("pre");
    EXPECT_EQ(pre.exitCode(), kExitDone) << pre.err;
    EXPECT_EQ(Frames(), (FrameList{kCycle}));
    device.clearLog();
    const ProgramRun post = Hook("post");
    EXPECT_EQ(post.exitCode(), kExitDone) << post.err;
    EXPECT_EQ(post.out, "The sleep did not stop the device: nothing to do.\n");
    EXPECT_TRUE(device.receivedBytes().empty());
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
}

TEST_F(SleepHook, ASilentDeviceEndsTheHookWithSixAndNoRecordOfAStop) {
    device.setFault(rizsim::Fault::Silent);
    const ProgramRun pre = Hook("pre");
    EXPECT_EQ(pre.exitCode(), kExitNoAnswer) << pre.err;
    EXPECT_TRUE(SleepDisarmed().empty()) << Record().dump();
}

// The options file is read, never run: only the variable's value is taken.
TEST_F(SleepHook, TheOptionsFileIsReadNotRun) {
    device.setCycleState(rizsim::kWaitingForAlive);
    const std::string file = state.path() + "/default";
    std::ofstream(file) << "# the heartbeat's options\nRIZCONFIG_OPTIONS=\"--ports " << ports.path()
                        << "\"\n";
    std::vector<std::string> env = Environment();
    const ProgramRun run = RunProgram(
        {RIZCONFIG_PATH, "sleep-hook", "--defaults", file, "pre", "suspend"}, env, kRunLimit);
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(Frames(), (FrameList{kCycle, kStop, kCycle}));

    device.clearLog();
    const std::string mark = state.path() + "/ran";
    std::ofstream(file) << "RIZCONFIG_OPTIONS=\"--ports " << ports.path() << " $(touch " << mark
                        << ")\"\n";
    const ProgramRun hostile =
        RunProgram({RIZCONFIG_PATH, "sleep-hook", "--defaults", file, "post"}, env, kRunLimit);
    EXPECT_EQ(hostile.exitCode(), kExitUsage);
    EXPECT_NE(hostile.err.find("RIZCONFIG_OPTIONS: '$(touch' is not an option the sleep hook "
                               "takes"),
              std::string::npos)
        << hostile.err;
    EXPECT_FALSE(std::filesystem::exists(mark));
    EXPECT_TRUE(device.receivedBytes().empty());
}

// The window holds the port: the hook's exchanges go through it.
TEST_F(SleepHook, WorksThroughAWindowThatHoldsThePort) {
    device.setCycleState(rizsim::kWaitingForAlive);
    std::vector<std::string> windowEnv = Environment();
    windowEnv.push_back("QT_QPA_PLATFORM=offscreen");
    ChildProgram window({RIZCONFIG_PATH, "--ports", ports.path()}, windowEnv);
    // The window reads the settings 2 s after it opened the port.
    ASSERT_TRUE(PollUntil(
        [&] {
            for (const auto& frame : device.frames())
                if (frame.bytes == kConfig) return true;
            return false;
        },
        kRunLimit));
    const ProgramRun pre = Hook("pre");
    EXPECT_EQ(pre.exitCode(), kExitDone) << pre.err;
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    const ProgramRun post = Hook("post");
    EXPECT_EQ(post.exitCode(), kExitDone) << post.err;
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_NE(device.receivedBytes().find(kBeat), std::string::npos);
    window.Terminate(kRunLimit);
}

// --- A hold --------------------------------------------------------------------------------

class Hold : public RecordOnDevice, public ::testing::WithParamInterface<bool> {
protected:
    // The command that the hold's timer runs, as systemd-run was given it.
    std::vector<std::string> TimersCommand() const {
        const std::vector<std::string> args = Lines(ReadFile(tools.path() + "/systemd-run.args"));
        const auto dashes = std::find(args.begin(), args.end(), "--");
        return dashes == args.end() ? std::vector<std::string>{}
                                    : std::vector<std::string>(dashes + 1, args.end());
    }
};

TEST_P(Hold, StopsTheDeviceKeepsHeartbeatsAwayAndArmsItAgainAtItsEnd) {
    const bool byTheTimer = GetParam();
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun hold = Rizconfig({"hold", "--for", "10m"});
    ASSERT_EQ(hold.exitCode(), kExitDone) << hold.err;
    EXPECT_NE(hold.out.find("the device is stopped, and armed again then"), std::string::npos)
        << hold.out;
    EXPECT_EQ(Frames(), (FrameList{kCycle, kStop, kCycle}));
    const std::vector<std::string> args = Lines(ReadFile(tools.path() + "/systemd-run.args"));
    for (const char* arg : {"--unit=rizconfig-hold", "--on-active=600s", "--collect"})
        EXPECT_NE(std::find(args.begin(), args.end(), arg), args.end()) << arg;
    const std::vector<std::string> command = TimersCommand();
    ASSERT_EQ(command.size(), 5u);
    EXPECT_EQ(command[0], RIZCONFIG_PATH);
    EXPECT_EQ(command,
              (std::vector<std::string>{RIZCONFIG_PATH, "--ports", ports.path(), "hold", "--end"}));
    EXPECT_NEAR(Record()["hold"]["until"].get<double>(), static_cast<double>(UnixNow() + 600), 5);

    // Meanwhile no heartbeat, and every face says so.
    device.clearLog();
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"/ALIVE"}, std::vector<std::string>{"alive"}}) {
        const ProgramRun beat = Rizconfig(run);
        EXPECT_EQ(beat.exitCode(), kExitDone);
        EXPECT_NE(beat.err.find("rizconfig: no heartbeat sent: the device is held until "),
                  std::string::npos)
            << beat.err;
    }
    EXPECT_TRUE(device.receivedBytes().empty()) << device.receivedBytes();
    EXPECT_NE(Rizconfig({"show"}).out.find("\nHold:          held until "), std::string::npos);
    EXPECT_NE(Rizconfig({"why"}).out.find("This boot: the device is held until "),
              std::string::npos);

    // A second hold while the first lasts replaces it and keeps what the first stopped.
    device.clearLog();
    ASSERT_EQ(Rizconfig({"hold", "--for", "900"}).exitCode(), kExitDone);
    EXPECT_EQ(Frames(), (FrameList{kCycle}));
    EXPECT_EQ(Record()["hold"]["was_armed"], true);
    EXPECT_EQ(TimersCommand(), command);

    // Its end: the run the timer makes when the time is up, or --end by hand.
    device.clearLog();
    const ProgramRun end =
        byTheTimer ? RunProgram(command, Environment(), kRunLimit) : Rizconfig({"hold", "--end"});
    EXPECT_EQ(end.exitCode(), kExitDone) << end.err;
    EXPECT_EQ(Frames(), (FrameList{kStart, kBeat, kCycle}));
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive);
    EXPECT_FALSE(Record().contains("hold"));
    device.clearLog();
    EXPECT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
    EXPECT_EQ(Frames(), (FrameList{kBeat}));
}

INSTANTIATE_TEST_SUITE_P(Ends, Hold, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ByItsTimer" : "ByHand"; });

TEST_F(RecordOnDevice, AHoldThatNothingCouldEndIsRefusedAndSendsNothing) {
    device.setCycleState(rizsim::kWaitingForAlive);
    std::ofstream(tools.path() + "/no-systemd");
    const ProgramRun hold = Rizconfig({"hold"});
    EXPECT_EQ(hold.exitCode(), kExitUsage);
    EXPECT_EQ(
        hold.err,
        "rizconfig: no hold: nothing here could arm the device again when the time is up "
        "(no feeder of it runs, and systemd-run: System has not been booted with systemd as init "
        "system (PID 1). "
        "Can't operate.); nothing was sent\n");
    EXPECT_TRUE(device.receivedBytes().empty());
    EXPECT_FALSE(Record().contains("hold"));

    for (const char* wrong : {"0", "25h", "1441m", "2d", "m", "-5"}) {
        const ProgramRun run = Rizconfig({"hold", "--for", wrong});
        EXPECT_EQ(run.exitCode(), kExitUsage) << wrong;
        EXPECT_NE(run.err.find("is not a duration from 1 s to a day"), std::string::npos)
            << wrong << ": " << run.err;
    }
}

// --- A stop or a hold that did not take -------------------------------------------------------

// A stop that did not go out (no port) leaves every earlier record as it was: the earlier stop
// still keeps the feeder's hands off.
TEST_F(RecordOnDevice, AStopThatDidNotGoOutLeavesTheRecordAsItWas) {
    Json record = Boots({});
    const Json stop = {{"at", UnixNow() - 60}, {"reason", "maintenance"}};
    record["boots"].push_back({{"boot_id", kThisBoot},
                               {"started", UnixNow() - 600},
                               {"stopped", stop},
                               {"stops", Json::array({stop})}});
    WriteRecord(record);
    device.unplug();
    const ProgramRun run = Rizconfig({"stop", "--reason", "upgrade"});
    EXPECT_EQ(run.exitCode(), kExitNoDevice) << run.err;
    EXPECT_EQ(Record()["boots"], record["boots"]) << Record().dump();
}

// A hold is kept only once the device has taken its stop and reads back stopped: a hold cut
// short by a signal, or whose stop the device did not take, leaves neither a hold nor its stop.
struct UntakenHold {
    const char* name;
    friend void PrintTo(const UntakenHold& c, std::ostream* out) { *out << c.name; }
    bool interrupted;                  // SIGINT as soon as the stop reaches the device
    std::optional<std::string> cycle;  // the cycle state's reply, fixed
};

class HoldNotTaken : public RecordOnDevice, public ::testing::WithParamInterface<UntakenHold> {};

TEST_P(HoldNotTaken, LeavesNoHold) {
    const UntakenHold& c = GetParam();
    device.setCycleState(rizsim::kWaitingForAlive);
    device.setCycleReply(c.cycle);
    std::atomic<pid_t> holder{0};
    if (c.interrupted) {
        device.setObserver({[&holder](const rizsim::ReceivedFrame& frame) {
                                if (frame.bytes != kStop) return;
                                PollUntil([&] { return holder.load() > 0; }, kRunLimit);
                                ::kill(holder.load(), SIGINT);
                            },
                            {}});
    }
    std::vector<std::string> argv = {RIZCONFIG_PATH, "--ports", ports.path(), "hold"};
    ChildProgram hold(argv, Environment(), tools.path() + "/hold.out", tools.path() + "/hold.err");
    holder = hold.pid();
    const std::optional<int> status = hold.WaitForEnd(kRunLimit);
    device.setObserver({});
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0) << ReadFile(tools.path() + "/hold.err");
    EXPECT_EQ(ReadFile(tools.path() + "/hold.out").find("Held until"), std::string::npos);
    const Json after = Record();
    EXPECT_FALSE(after.contains("hold")) << after.dump();
    for (const Json& boot : after.value("boots", Json::array()))
        EXPECT_FALSE(boot.contains("stopped")) << after.dump();
    // No hold keeps heartbeats away.
    device.setCycleReply(std::nullopt);
    device.clearLog();
    EXPECT_EQ(Rizconfig({"alive"}).exitCode(), kExitDone);
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames().front(), kBeat);
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldNotTaken,
                         ::testing::Values(UntakenHold{"InterruptedAtItsStop", true, std::nullopt},
                                           UntakenHold{"StopNotTaken", false,
                                                       std::string("M3\n\r")}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- No boot loop --------------------------------------------------------------------------

struct BootLoopCase {
    const char* name;
    friend void PrintTo(const BootLoopCase& c, std::ostream* out) { *out << c.name; }
    std::vector<double> boots;  // seconds to the first heartbeat of the boots recorded
    std::vector<std::string> arguments;
    int status;
    bool sent;
    const char* err;  // a piece of stderr; empty: none
};

class BootLoop : public RecordOnDevice, public ::testing::WithParamInterface<BootLoopCase> {};

TEST_P(BootLoop, ADelayedStartShorterThanTheBootIsRefusedUnlessForced) {
    const BootLoopCase& c = GetParam();
    if (!c.boots.empty()) WriteRecord(Boots(c.boots));
    std::vector<std::string> arguments = {"set"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = Rizconfig(arguments);
    EXPECT_EQ(run.exitCode(), c.status) << run.err;
    if (*c.err) {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    const FrameList frames = Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "M2\n\r"), c.sent ? 1 : 0)
        << ::testing::PrintToString(frames);
    if (!c.sent) {
        EXPECT_EQ(frames, (FrameList{kConfig}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootLoop,
    ::testing::Values(
        BootLoopCase{"Refused",
                     {40, 100.2, 70},
                     {"--mode", "delayed", "--delay", "30", "--waiting", "100"},
                     kExitUsage,
                     false,
                     "rizconfig: a delay of 30 s plus a waiting time of 100 s is not above the "
                     "longest time to the first heartbeat of the last 3 boot(s) (101 s) plus 30 "
                     "s: in the delayed start mode the device would reset the machine before it "
                     "is fed, at every boot; give a longer delay or waiting time, or --force; "
                     "nothing was sent\n"},
        // The device's own waiting time (60 s) and a delay given: 30 + 60 is not above 70 + 30.
        BootLoopCase{"RefusedWithTheDevicesWaitingTime",
                     {70},
                     {"--mode", "delayed", "--delay", "30"},
                     kExitUsage,
                     false,
                     "is not above the longest time"},
        // On the boundary: 30 + 100 is not above 100 + 30.
        BootLoopCase{"RefusedOnTheBoundary",
                     {100},
                     {"--mode", "delayed", "--delay", "30", "--waiting", "100"},
                     kExitUsage,
                     false,
                     "plus a waiting time of 100 s is not above the longest time to the first "
                     "heartbeat of the last 1 boot(s) (100 s) plus 30 s"},
        // The last 10 boots are weighed: the oldest of 11, the longest, is not.
        BootLoopCase{"TheLast10BootsOnly",
                     {200, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
                     {"--mode", "delayed", "--delay", "30", "--waiting", "100"},
                     kExitDone,
                     true,
                     ""},
        BootLoopCase{"TheTenthLastBootIsWeighed",
                     {200, 101, 40, 40, 40, 40, 40, 40, 40, 40, 40},
                     {"--mode", "delayed", "--delay", "30", "--waiting", "100"},
                     kExitUsage,
                     false,
                     "the longest time to the first heartbeat of the last 10 boot(s) (101 s)"},
        BootLoopCase{"Forced",
                     {100},
                     {"--mode", "delayed", "--delay", "30", "--waiting", "100", "--force"},
                     kExitDone,
                     true,
                     ""},
        BootLoopCase{"LongEnough",
                     {100},
                     {"--mode", "delayed", "--delay", "31", "--waiting", "100"},
                     kExitDone,
                     true,
                     ""},
        BootLoopCase{"NoRecordYet",
                     {},
                     {"--mode", "delayed", "--delay", "30"},
                     kExitDone,
                     true,
                     "rizconfig: note: no boot of this machine has recorded its first heartbeat "
                     "yet"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a boot whose first heartbeat came from a source started with the boot is weighed: the
// heartbeat timer's run (it names its timer), asked of a stand-in systemctl when that timer
// began starting and when the boot's start-up finished. A heartbeat by hand half an hour after
// the boot, or from a timer enabled then, leaves the rule nothing to weigh. Where systemctl
// gives no answer (the units' dynamic user), utmp's run-level record tells when the start-up
// finished, and the run's own start is weighed against it.
constexpr int kNoUtmp = -2, kStartupRunning = -1;

struct FirstHeartbeatCase {
    const char* name;
    friend void PrintTo(const FirstHeartbeatCase& c, std::ostream* out) { *out << c.name; }
    std::vector<std::string> heartbeat;
    const char* startedBy;     // RIZCONFIG_STARTED_BY; null: not set
    const char* timerStarted;  // InactiveExitTimestampMonotonic of that timer
    const char* bootFinished;  // FinishTimestampMonotonic of the manager
    bool weighed;
    int startupFinishedAgo = kNoUtmp;  // seconds, as utmp's run-level record has it
};

// A utmp file as systemd-update-utmp leaves it: the boot's record, and the run level's once
// the start-up finished `finishedAgo` seconds ago.
void WriteUtmp(const std::string& path, int finishedAgo) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](short type, long long at) {
        utmpx entry{};
        entry.ut_type = type;
        entry.ut_tv.tv_sec = static_cast<decltype(entry.ut_tv.tv_sec)>(at);
        out.write(reinterpret_cast<const char*>(&entry), sizeof entry);
    };
    const long long now = std::time(nullptr);
    put(BOOT_TIME, now - 1841);
    if (finishedAgo >= 0) put(RUN_LVL, now - finishedAgo);
}

class FirstHeartbeat : public RecordOnDevice,
                       public ::testing::WithParamInterface<FirstHeartbeatCase> {};

TEST_P(FirstHeartbeat, WeighsTheBootOnlyWhenItsSourceStartedWithTheBoot) {
    const FirstHeartbeatCase& c = GetParam();
    WriteScript(tools.path() + "/systemctl",
                std::string("case \"$1 $3\" in\n"
                            "  'is-enabled '*) echo disabled; exit 1;;\n"
                            "  'show --property=InactiveExitTimestampMonotonic') echo ") +
                    c.timerStarted +
                    ";;\n"
                    "  'show --property=FinishTimestampMonotonic') echo " +
                    c.bootFinished +
                    ";;\n"
                    "  *) exit 1;;\n"
                    "esac\n");
    InBoot(kThisBoot, 1841.2);
    if (c.startedBy) extraEnvironment.push_back(std::string("RIZCONFIG_STARTED_BY=") + c.startedBy);
    const std::string utmp = tools.path() + "/utmp";
    if (c.startupFinishedAgo != kNoUtmp) WriteUtmp(utmp, c.startupFinishedAgo);
    extraEnvironment.push_back("RIZCONFIG_UTMP=" + utmp);
    ASSERT_EQ(Rizconfig(c.heartbeat).exitCode(), kExitDone);
    EXPECT_EQ(Record()["boots"][0]["first_heartbeat_from_boot"], c.weighed) << Record().dump();

    InBoot(kThisBoot, 1900);
    device.clearLog();
    const ProgramRun set =
        Rizconfig({"set", "--mode", "delayed", "--delay", "30", "--waiting", "120"});
    const FrameList frames = Frames();
    if (c.weighed) {
        EXPECT_EQ(set.exitCode(), kExitUsage) << set.err;
        EXPECT_NE(set.err.find("the last 1 boot(s) (1842 s)"), std::string::npos) << set.err;
        EXPECT_EQ(std::count(frames.begin(), frames.end(), "M2\n\r"), 0);
    } else {
        EXPECT_EQ(set.exitCode(), kExitDone) << set.err;
        EXPECT_NE(set.err.find("rizconfig: note: no boot of this machine has recorded its first "
                               "heartbeat yet"),
                  std::string::npos)
            << set.err;
        EXPECT_EQ(std::count(frames.begin(), frames.end(), "M2\n\r"), 1)
            << ::testing::PrintToString(frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FirstHeartbeat,
    ::testing::Values(
        FirstHeartbeatCase{"AliveByHand", {"alive"}, nullptr, "5000000", "9000000", false},
        FirstHeartbeatCase{
            "HeartbeatStartByHand", {"/ALIVE"}, nullptr, "5000000", "9000000", false},
        FirstHeartbeatCase{"TimerStartedWithTheBoot",
                           {"/ALIVE"},
                           "rizconfig-alive.timer",
                           "5000000",
                           "9000000",
                           true},
        FirstHeartbeatCase{"TimerStartedWhileTheBootRuns",
                           {"/ALIVE"},
                           "rizconfig-alive.timer",
                           "5000000",
                           "0",
                           true},
        FirstHeartbeatCase{"TimerEnabledLongAfterTheBoot",
                           {"/ALIVE"},
                           "rizconfig-alive.timer",
                           "1800000000",
                           "9000000",
                           false},
        FirstHeartbeatCase{
            "AUnitWithNoAnswerNorUtmpIsWeighed", {"/ALIVE"}, "rizconfig-alive.timer", "", "", true},
        FirstHeartbeatCase{"AUnitWithNoAnswerWhileTheStartUpRunsIsWeighed",
                           {"/ALIVE"},
                           "rizconfig-alive.timer",
                           "",
                           "",
                           true,
                           kStartupRunning},
        FirstHeartbeatCase{"AUnitWithNoAnswerJustAfterTheStartUpIsWeighed",
                           {"/ALIVE"},
                           "rizconfig-alive.timer",
                           "",
                           "",
                           true,
                           10},
        FirstHeartbeatCase{"AUnitWithNoAnswerStartedLongAfterTheStartUpIsNot",
                           {"/ALIVE"},
                           "rizconfig-alive.timer",
                           "",
                           "",
                           false,
                           1800}),
    [](const auto& info) { return std::string(info.param.name); });

class DelayedDevice : public RecordOnDevice {
protected:
    DelayedDevice() : RecordOnDevice(Delayed()) {}
    static rizsim::Settings Delayed() {
        rizsim::Settings settings;
        settings.mode = 2;  // delay 10 s, waiting 60 s
        return settings;
    }
};

TEST_F(DelayedDevice, ShowWarnsWhenTheDevicesDelayedStartIsAlreadyShorterThanTheBoot) {
    WriteRecord(Boots({35}));
    const ProgramRun safe = Rizconfig({"show"});
    EXPECT_EQ(safe.err, "") << "10 + 60 is above 35 + 30";
    WriteRecord(Boots({35, 50}));
    const ProgramRun run = Rizconfig({"show"});
    EXPECT_EQ(run.exitCode(), kExitDone);
    EXPECT_NE(run.err.find("rizconfig: warning: a delay of 10 s plus a waiting time of 60 s is "
                           "not above the longest time to the first heartbeat of the last 2 "
                           "boot(s) (50 s) plus 30 s"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace cli_test
