// rizconfig feed while it runs, against the simulated device: a check that keeps failing stops
// the heartbeats after its retry and the device resets; a repair that works keeps them going;
// a check that hangs is killed at its timeout while the heartbeats go on, and a built-in one
// that blocks loses only its helper; unplug and replug;
// SIGHUP with a good and a wrong file; SIGTERM; what systemd hears; the journal's priorities;
// reboot through the stand-in systemctl; --dry-run.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sstream>

#include "tests/feed_fixture.h"

namespace feed_test {
namespace {

// The datagrams sd_notify sends to NOTIFY_SOCKET, as systemd would receive them.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    const std::vector<std::string>& Messages() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
            messages_.emplace_back(buffer, static_cast<std::size_t>(got));
        return messages_;
    }
    bool Heard(const std::string& text) {
        return PollUntil(
            [&] {
                const auto& all = Messages();
                return std::any_of(all.begin(), all.end(), [&](const std::string& m) {
                    return m.find(text) != std::string::npos;
                });
            },
            kRunLimit);
    }
    std::size_t Count(const std::string& text) {
        const auto& all = Messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::vector<std::string> messages_;
};

// The device resets ten times faster: a waiting time of 60 s lasts 6 s.
class FeedFast : public FeedOnDevice {
protected:
    FeedFast() { device.setTimeScale(0.1); }
};

TEST_F(FeedFast, ACheckStillFailingAfterItsRetryStopsTheHeartbeatsAndTheDeviceResets) {
    WriteConfig(
        "period = 1\n[[check]]\nname = \"miner\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"echo hash rate 0; exit 1\"]\n"
        "interval = 1\ntimeout = 1\nretry = 2\n");
    Start();
    ASSERT_TRUE(
        LogHas("check miner failed: exited with 1: hash rate 0; it counts once it has "
               "failed for 2 s"))
        << ReadFile(log());
    ASSERT_TRUE(LogHas("feeding stopped by check miner: exited with 1: hash rate 0"))
        << ReadFile(log());
    // Fed from the start, through the retry.
    EXPECT_GE(Heartbeats(), 2u);
    const std::size_t fed = Heartbeats();
    EXPECT_TRUE(
        PollUntil([&] { return device.cycleState() == rizsim::kResetOrPowerCut; }, kRunLimit));
    EXPECT_LE(Heartbeats(), fed + 1);  // one may have been on its way
    EXPECT_NE(ReadFile(log()).find("check miner counts as failed (reset)"), std::string::npos);
}

TEST_F(FeedFast, FeedingResumesWhenTheCheckPassesAgain) {
    const std::string broken = file("broken");
    std::ofstream(broken) << "x";
    WriteConfig(
        "period = 1\n[[check]]\nname = \"svc\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"test ! -e " +
        broken +
        "\"]\n"
        "interval = 1\ntimeout = 1\nretry = 0\n");
    Start();
    ASSERT_TRUE(LogHas("feeding stopped by check svc")) << ReadFile(log());
    std::filesystem::remove(broken);
    ASSERT_TRUE(LogHas("feeding resumed: check svc passes again")) << ReadFile(log());
    const std::size_t before = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(before + 2));
}

TEST_F(FeedOnDevice, ARepairThatWorksKeepsTheFeedingGoing) {
    const std::string broken = file("broken"), seen = file("seen");
    std::ofstream(broken) << "x";
    WriteConfig(
        "period = 1\n[[check]]\nname = \"miner\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"if test -e " +
        broken +
        "; then echo stalled; exit 1; fi\"]\n"
        "interval = 1\ntimeout = 1\nretry = 0\n"
        "repair = [\"/bin/sh\", \"-c\", \"echo \\\"$RIZCONFIG_CHECK|$RIZCONFIG_REASON\\\" > " +
        seen + "; rm " + broken + "\"]\n");
    Start();
    ASSERT_TRUE(LogHas("check miner passes again")) << ReadFile(log());
    EXPECT_EQ(ReadFile(seen), "miner|exited with 1: stalled\n");
    const std::size_t before = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(before + 2));
    EXPECT_EQ(ReadFile(log()).find("feeding stopped"), std::string::npos) << ReadFile(log());
    EXPECT_EQ(ReadFile(log()).find("counts as failed"), std::string::npos) << ReadFile(log());
}

TEST_F(FeedOnDevice, AHangingCheckIsKilledAtItsTimeoutWhileTheHeartbeatsGoOn) {
    const std::string pids = file("pids");
    // The check and what it started: the whole group goes at the timeout.
    WriteConfig(
        "period = 1\n[[check]]\nname = \"stuck\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"sleep 1000 & echo $$ $! > " +
        pids +
        "; wait\"]\ninterval = 10\ntimeout = 3\nretry = 60\n"
        "[[check]]\nname = \"conf\"\ntype = \"file-age\"\npath = \"" +
        config() + "\"\nmax_age = 600\n");
    Start();
    ASSERT_TRUE(PollUntil([&] { return Lines(ReadFile(pids)).size() == 1; }, kRunLimit))
        << ReadFile(log());
    const std::size_t atStart = Heartbeats();
    ASSERT_TRUE(LogHas("check stuck failed: no answer within 3 s: killed")) << ReadFile(log());
    EXPECT_GE(Heartbeats(), atStart + 2) << "heartbeats went on while the check hung";
    int shell = 0, sleeper = 0;
    std::istringstream(ReadFile(pids)) >> shell >> sleeper;
    EXPECT_TRUE(
        PollUntil([&] { return ::kill(shell, 0) != 0 && ::kill(sleeper, 0) != 0; }, kRunLimit));
    EXPECT_EQ(ReadFile(log()).find("feeding stopped"), std::string::npos);
}

// A check whose processes leave its group (setsid), one of them past a parent that has ended
// (a double fork): each is ended with the check at its timeout, none is left running.
TEST_F(FeedOnDevice, ACheckThatLeavesItsGroupIsEndedWholeAtItsTimeout) {
    const std::string child = file("child"), orphan = file("orphan");
    WriteConfig(
        "period = 1\n[[check]]\nname = \"escapes\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"setsid sleep 1000 & echo $! > " +
        child + "; (setsid sleep 1000 & echo $! > " + orphan +
        "); wait\"]\ninterval = 10\ntimeout = 2\nretry = 60\n");
    Start();
    ASSERT_TRUE(
        PollUntil([&] { return !ReadFile(child).empty() && !ReadFile(orphan).empty(); }, kRunLimit))
        << ReadFile(log());
    const int escaped[] = {std::stoi(ReadFile(child)), std::stoi(ReadFile(orphan))};
    ASSERT_TRUE(LogHas("check escapes failed: no answer within 2 s: killed")) << ReadFile(log());
    for (const int pid : escaped)
        EXPECT_TRUE(PollUntil([&] { return ::kill(pid, 0) != 0; }, kRunLimit))
            << pid << " still runs";
}

// A process a check left behind (a double fork) comes to the feeder when its parent ends; when
// it ends in its turn, the feeder reaps it: no zombie stays.
TEST_F(FeedOnDevice, AProcessACheckLeftBehindIsReapedWhenItEnds) {
    const std::string left = file("left");
    WriteConfig(
        "period = 1\n[[check]]\nname = \"leaves\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"(sleep 1 & echo $! > " +
        left + ")\"]\ninterval = 60\ntimeout = 5\nretry = 60\n");
    Start();
    ASSERT_TRUE(PollUntil([&] { return !ReadFile(left).empty(); }, kRunLimit)) << ReadFile(log());
    const std::string stat =
        "/proc/" + ReadFile(left).substr(0, ReadFile(left).find('\n')) + "/stat";
    // The feeder, its subreaper, reaps it; left, it would stay a zombie of the feeder's.
    EXPECT_TRUE(PollUntil([&] { return ReadFile(stat).empty(); }, kRunLimit)) << ReadFile(stat);
}

// A built-in check runs in a helper of its own, kept between runs: one that blocks (a read
// that never returns) is killed at its timeout, the heartbeats go on, and the next run gets a
// new helper that reads again.
TEST_F(FeedOnDevice, ABuiltInCheckThatBlocksLosesOnlyItsHelper) {
    const std::string input = file("temp");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);  // its open waits for a writer that never comes
    WriteConfig("period = 1\n[[check]]\nname = \"temp\"\ntype = \"temperature\"\ninput = \"" +
                input + "\"\nmax_celsius = 90\ninterval = 2\ntimeout = 1\nretry = 600\n");
    Start();
    ASSERT_TRUE(LogHas("check temp failed: no answer within 1 s: killed")) << ReadFile(log());
    ASSERT_TRUE(LogHas("check temp still failing: no answer within 1 s: killed"))
        << ReadFile(log());
    const std::size_t fed = Heartbeats();
    std::filesystem::remove(input);
    std::ofstream(input) << "45000\n";
    ASSERT_TRUE(LogHas("check temp passes again: " + input + ": 45.0 degrees C (at most 90)"))
        << ReadFile(log());
    EXPECT_GE(Heartbeats(), fed + 1) << "heartbeats went on while the check hung";
    EXPECT_EQ(ReadFile(log()).find("feeding stopped"), std::string::npos);
}

TEST_F(FeedOnDevice, UnplugAndReplugWhileFeeding) {
    WriteConfig("period = 1\n");
    Start();
    ASSERT_TRUE(HeartbeatsReach(2)) << ReadFile(log());
    device.unplug();
    ASSERT_TRUE(LogHas("the device went away: no heartbeat sent")) << ReadFile(log());
    device.clearLog();
    ASSERT_TRUE(device.replug());
    ASSERT_TRUE(LogHas("the device is back: COM5")) << ReadFile(log());
    EXPECT_TRUE(HeartbeatsReach(2));
    const std::string text = ReadFile(log());
    EXPECT_EQ(text.find("went away"), text.rfind("went away")) << "told once:\n" << text;
}

TEST_F(FeedOnDevice, SighupReadsTheFileAgainAndKeepsTheRunningOneWhenItIsWrong) {
    WriteConfig("period = 1\n[[check]]\nname = \"first\"\ntype = \"load\"\nmax = 10000\n");
    auto feed = Start();
    ASSERT_TRUE(LogHas("feeding every 1 s; checks: first")) << ReadFile(log());
    WriteConfig(
        "period = 2\n[[check]]\nname = \"second\"\ntype = \"load\"\nmax = 10000\n"
        "[[check]]\nname = \"third\"\ntype = \"memory\"\nmin_available_mib = 1\n");
    ::kill(feed->pid(), SIGHUP);
    ASSERT_TRUE(LogHas(config() + " read again: feeding every 2 s, 2 checks")) << ReadFile(log());

    WriteConfig("period = 1\nperiodd = 2\n");
    ::kill(feed->pid(), SIGHUP);
    ASSERT_TRUE(LogHas(config() + ":2: periodd: unknown key; the running configuration stays"))
        << ReadFile(log());
    const std::size_t before = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(before + 2)) << ReadFile(log());
    EXPECT_EQ(feed->WaitForEnd(0ms), std::nullopt) << "still running";
}

TEST_F(FeedOnDevice, SigtermEndsCleanlyKillingChecksAndReleasingThePort) {
    const std::string pids = file("pids");
    WriteConfig(
        "period = 1\n[[check]]\nname = \"stuck\"\ntype = \"command\"\n"
        "command = [\"/bin/sh\", \"-c\", \"echo $$ > " +
        pids + "; exec sleep 1000\"]\ninterval = 60\ntimeout = 60\n");
    auto feed = Start();
    ASSERT_TRUE(HeartbeatsReach(1));
    ASSERT_TRUE(PollUntil([&] { return !ReadFile(pids).empty(); }, kRunLimit));
    const int check = std::stoi(ReadFile(pids));
    End(feed);
    EXPECT_TRUE(PollUntil([&] { return ::kill(check, 0) != 0; }, kRunLimit));
    // The port is free: another run opens it.
    const ProgramRun report =
        RunProgram({RIZCONFIG_PATH, "--ports", ports.path(), "--device", "COM5", "--ports-report"},
                   Environment(), kRunLimit);
    EXPECT_EQ(report.exitCode(), kExitDone) << report.out;
}

TEST_F(FeedOnDevice, SystemdHearsReadyAfterTheFirstHeartbeatStatusAndTheWatchdog) {
    NotifySocket notify(file("notify"));
    ASSERT_TRUE(notify.bound());
    WriteConfig(
        "period = 1\n[[check]]\nname = \"bad\"\ntype = \"unit\"\nunit = \"bad.service\"\n"
        "interval = 1\nretry = 600\n");
    auto feed = Start({}, {"NOTIFY_SOCKET=" + file("notify"), "WATCHDOG_USEC=1000000"});
    ASSERT_TRUE(notify.Heard("READY=1\nSTATUS=feeding COM5 (" + ports.comPath(5) + " -> "))
        << ReadFile(log());
    EXPECT_GE(Heartbeats(), 1u) << "READY=1 comes after the first heartbeat";
    EXPECT_TRUE(notify.Heard(") every 1 s; failing: bad"));
    EXPECT_TRUE(PollUntil([&] { return notify.Count("WATCHDOG=1") >= 3; }, kRunLimit));
    EXPECT_NE(ReadFile(calls()).find("is-active -- bad.service"), std::string::npos);
    End(feed);
    EXPECT_TRUE(notify.Heard("STOPPING=1"));
}

TEST_F(FeedOnDevice, WithoutADeviceReadyComesAfter10SecondsSayingItWaits) {
    device.unplug();
    NotifySocket notify(file("notify"));
    WriteConfig("period = 1\n");
    Start({}, {"NOTIFY_SOCKET=" + file("notify")});
    ASSERT_TRUE(LogHas("no device: no heartbeat sent")) << ReadFile(log());
    EXPECT_TRUE(notify.Heard("READY=1\nSTATUS=waiting for the device; trying every 1 s"));
    ASSERT_TRUE(device.replug());
    EXPECT_TRUE(notify.Heard("STATUS=feeding COM5"));
}

TEST_F(FeedOnDevice, UnderTheJournalEachLineCarriesItsPriority) {
    std::ofstream(log()) << "";
    struct stat info {};
    ASSERT_EQ(::stat(log().c_str(), &info), 0);
    WriteConfig(
        "period = 1\n[[check]]\nname = \"bad\"\ntype = \"unit\"\nunit = \"bad.service\"\n"
        "interval = 1\nretry = 600\n");
    Start({},
          {"JOURNAL_STREAM=" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)});
    ASSERT_TRUE(LogHas("<4>check bad failed: bad.service is failed")) << ReadFile(log());
    EXPECT_TRUE(LogHas("<5>feeding every 1 s; checks: bad"));
    EXPECT_EQ(ReadFile(log()).find("rizconfig: "), std::string::npos) << ReadFile(log());
}

TEST_F(FeedOnDevice, RebootGoesThroughSystemctlOnPathAndTheDeviceStaysArmed) {
    WriteConfig(
        "period = 1\n[[check]]\nname = \"web\"\ntype = \"unit\"\nunit = \"web.service\"\n"
        "interval = 1\nretry = 0\naction = \"reboot\"\n");
    Start();
    ASSERT_TRUE(LogHas("asking for a reboot: " + tools.path() + "/systemctl reboot"))
        << ReadFile(log());
    EXPECT_TRUE(PollUntil([&] { return ReadFile(calls()).find("\nreboot\n") != std::string::npos; },
                          kRunLimit))
        << ReadFile(calls());
    // A heartbeat on its way when the reboot was asked for has landed by the first "still
    // failing" a period later; two periods more, and not one heartbeat came after it.
    const auto stillFailing = [this](std::size_t count) {
        return PollUntil(
            [&] {
                const std::string text = ReadFile(log());
                std::size_t seen = 0;
                for (auto at = text.find("check web still failing"); at != std::string::npos;
                     at = text.find("check web still failing", at + 1))
                    ++seen;
                return seen >= count;
            },
            kRunLimit);
    };
    ASSERT_TRUE(stillFailing(1)) << ReadFile(log());
    const std::size_t fed = Heartbeats();
    ASSERT_TRUE(stillFailing(3)) << ReadFile(log());
    EXPECT_EQ(Heartbeats(), fed) << "a heartbeat after the reboot was asked for";
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForAlive) << "the device stays armed";
}

// A dry run feeds, applies no settings, runs no repair and asks for no reboot: it says what it
// would have done.
TEST_F(FeedOnDevice, DryRunFeedsAndOnlySaysWhatItWouldHaveDone) {
    const std::string rebooted = file("rebooted"), repaired = file("repaired");
    WriteConfig("period = 1\nreboot_command = [\"/bin/sh\", \"-c\", \"touch " + rebooted +
                "\"]\n[settings]\nwaiting = 100\n"
                "[[check]]\nname = \"miner\"\ntype = \"command\"\ncommand = [\"/bin/false\"]\n"
                "interval = 1\ntimeout = 1\nretry = 0\naction = \"reboot\"\n"
                "repair = [\"/bin/sh\", \"-c\", \"touch " +
                repaired + "\"]\n");
    Start({"--dry-run"});
    ASSERT_TRUE(LogHas("dry run: [settings] not applied")) << ReadFile(log());
    ASSERT_TRUE(LogHas("dry run: check miner: would run its repair /bin/sh -c touch " + repaired))
        << ReadFile(log());
    ASSERT_TRUE(LogHas("dry run: would stop feeding and ask for a reboot")) << ReadFile(log());
    const std::size_t before = Heartbeats();
    EXPECT_TRUE(HeartbeatsReach(before + 2));
    EXPECT_FALSE(std::filesystem::exists(rebooted));
    EXPECT_FALSE(std::filesystem::exists(repaired));
    EXPECT_TRUE(SettingFrames().empty());
}

// [settings] through set's path at the start, and the period checked against the waiting time
// read after them.
TEST_F(FeedOnDevice, SettingsAreAppliedAtTheStartAndThePeriodCheckedAgainstThem) {
    WriteConfig("period = 10\n[settings]\nwaiting = 30\n");
    auto feed = Start();
    ASSERT_TRUE(LogHas("settings written: waiting 30 s")) << ReadFile(log());
    EXPECT_EQ(SettingFrames(),
              (std::vector<std::string>{"M1\n\r", "D10\n\r", "W30\n\r", "R5\n\r"}));
    EXPECT_TRUE(HeartbeatsReach(1));
    End(feed);

    device.clearLog();
    WriteConfig("period = 10\n[settings]\nwaiting = 20\nreset = 5\n");
    const ProgramRun refused = Run({});
    EXPECT_EQ(refused.exitCode(), kExitUsage);
    ASSERT_FALSE(Lines(refused.err).empty());
    EXPECT_EQ(Lines(refused.err).back(),
              "rizconfig: " + config() +
                  ": period: 10 s is not below half the device's waiting time (20 s)");
    EXPECT_EQ(Heartbeats(), 0u);
}

TEST_F(FeedOnDevice, MetricsAreWrittenOncePerPeriod) {
    const std::string metrics = file("feed.prom");
    WriteConfig("period = 1\nmetrics = \"" + metrics +
                "\"\n"
                "[[check]]\nname = \"bad\"\ntype = \"unit\"\nunit = \"bad.service\"\n"
                "interval = 1\nretry = 600\n");
    Start();
    ASSERT_TRUE(PollUntil(
        [&] {
            return ReadFile(metrics).find(
                       "rizconfig_check_failures_total{config=\"feed\","
                       "check=\"bad\"} 2") != std::string::npos;
        },
        kRunLimit))
        << ReadFile(metrics);
    const std::string text = ReadFile(metrics);
    for (const char* series : {"rizconfig_feeding{config=\"feed\"} 1\n",
                               "rizconfig_last_heartbeat_timestamp_seconds{config=\"feed\"} ",
                               "rizconfig_check_ok{config=\"feed\",check=\"bad\"} 0\n",
                               "rizconfig_repairs_total{config=\"feed\",check=\"bad\"} 0\n"})
        EXPECT_NE(text.find(series), std::string::npos) << series << "\n" << text;
}

}  // namespace
}  // namespace feed_test
