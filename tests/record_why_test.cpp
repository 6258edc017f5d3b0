// rizconfig why as a user runs it after a reset: the last boot's record made by the built
// program against the simulated device (or, for the feeder's checks, written as the feeder
// writes it), the journal's last entry from a stand-in journalctl, and the verdict read in the
// next boot. Also: no record, a torn record, the resets in show's metrics, and a record written
// at most once a minute while all is well.
#include <thread>

#include "tests/record_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

using Json = nlohmann::json;

struct WhyCase {
    const char* name;
    friend void PrintTo(const WhyCase& c, std::ostream* out) { *out << c.name; }
    // What the last boot did: runs of the built program, or the feeder's record.
    std::vector<std::vector<std::string>> runs;
    Json feederRecord;  // added to the last boot's record when not null
    // The journal's last entry, seconds after the last heartbeat recorded (after the last run
    // when none was); nothing: no journal of that boot.
    std::optional<long long> journalAfter;
    const char* ending;
    const char* check;     // null: none named
    const char* action;    // null: none named
    const char* evidence;  // a piece of one evidence line
    const char* summary;   // a piece of the text's verdict line
};

class Why : public RecordOnDevice, public ::testing::WithParamInterface<WhyCase> {};

TEST_P(Why, TellsHowTheLastBootEndedAndWhatItRestsOn) {
    const WhyCase& c = GetParam();
    InBoot(kLastBoot);
    for (const auto& run : c.runs) {
        const ProgramRun done = Rizconfig(run);
        ASSERT_EQ(done.exitCode(), kExitDone) << run.front() << ": " << done.err;
    }
    if (!c.feederRecord.is_null()) {
        Json record = Record();
        if (record.is_null()) record = Boots({});
        if (record["boots"].empty())
            record["boots"].push_back({{"boot_id", kLastBoot}, {"started", UnixNow() - 600}});
        record["boots"].back().update(c.feederRecord);
        WriteRecord(record);
    }
    if (c.journalAfter) {
        const Json boot = Record()["boots"].back();
        const long long base =
            boot.contains("last_heartbeat") ? boot["last_heartbeat"].get<long long>() : UnixNow();
        JournalOf(kLastBoot, base + *c.journalAfter);
    }

    InBoot(kThisBoot);
    const ProgramRun json = Rizconfig({"why", "--json"});
    ASSERT_EQ(json.exitCode(), kExitDone) << json.err;
    const Json boots = Json::parse(json.out);
    ASSERT_EQ(boots.size(), 1u) << json.out;
    const Json& last = boots[0];
    EXPECT_EQ(last["boot_id"], kLastBoot);
    EXPECT_EQ(last["ending"], c.ending) << json.out;
    EXPECT_EQ(last["check"], c.check ? Json(c.check) : Json(nullptr));
    EXPECT_EQ(last["action"], c.action ? Json(c.action) : Json(nullptr));
    EXPECT_EQ(last["ended"].is_null(), !c.journalAfter) << json.out;
    EXPECT_NE(last["evidence"].dump().find(c.evidence), std::string::npos) << json.out;
    // A stop names the device it stopped (a machine may have several boards).
    if (const std::string said = last["evidence"].dump();
        said.find(" was stopped ") != std::string::npos &&
        said.find("the feeder was stopped") == std::string::npos) {
        const std::string named = "the device " +
                                  std::filesystem::canonical(device.slavePath()).string() +
                                  " was stopped ";
        EXPECT_NE(last["evidence"].dump().find(named), std::string::npos) << json.out;
    }

    const ProgramRun text = Rizconfig({"why"});
    EXPECT_NE(text.out.find(std::string("Boot ") + kLastBoot + " (started "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(c.summary), std::string::npos) << text.out;
    // The verdict is kept: it stays when the journal has gone.
    std::filesystem::remove(JournalFile(kLastBoot));
    EXPECT_EQ(Json::parse(Rizconfig({"why", "--json"}).out)[0]["ending"], c.ending);
}

const std::vector<std::string> kAlive = {"/ALIVE"};

INSTANTIATE_TEST_SUITE_P(
    Endings, Why,
    ::testing::Values(
        WhyCase{"CleanShutdown",
                {kAlive, {"stop", "--reason", "shutdown"}},
                nullptr,
                20,
                "clean",
                nullptr,
                nullptr,
                "stopped for the shutdown",
                "clean shutdown (ended "},
        WhyCase{"Hang",
                {kAlive},
                nullptr,
                600,
                "hang",
                nullptr,
                nullptr,
                "the journal's last entry is at",
                "with no check failing: the machine hung, or its feeder died"},
        WhyCase{"FedToTheEnd",
                {kAlive},
                nullptr,
                30,
                "fed-to-end",
                nullptr,
                nullptr,
                " s after the last heartbeat recorded",
                "power lost or device reset while fed (heartbeats went on to the end)"},
        // The slack for heartbeats recorded once a minute: 90 s is still fed to the end, a
        // second more is a hang.
        WhyCase{"FedToTheEndAtTheSlack",
                {kAlive},
                nullptr,
                90,
                "fed-to-end",
                nullptr,
                nullptr,
                ", 90 s after the last heartbeat recorded",
                "power lost or device reset while fed"},
        WhyCase{"HangJustOverTheSlack",
                {kAlive},
                nullptr,
                91,
                "hang",
                nullptr,
                nullptr,
                ", 91 s after the last heartbeat recorded",
                "with no check failing: the machine hung, or its feeder died"},
        // A stop that was undone is no end: a start after the shutdown's stop, the end of a
        // hold, the sleep hook's resume; the heartbeats then tell.
        WhyCase{"StoppedForTheShutdownThenStarted",
                {kAlive, {"stop", "--reason", "shutdown"}, {"start"}},
                nullptr,
                600,
                "hang",
                nullptr,
                nullptr,
                "the journal's last entry is at",
                "with no check failing: the machine hung, or its feeder died"},
        WhyCase{"AfterAHoldsEnd",
                {kAlive, {"hold", "--for", "10m"}, {"hold", "--end"}},
                nullptr,
                30,
                "fed-to-end",
                nullptr,
                nullptr,
                ", 30 s after the last heartbeat recorded",
                "power lost or device reset while fed"},
        WhyCase{"AfterTheSleepHooksResume",
                {kAlive, {"sleep-hook", "pre", "suspend"}, {"sleep-hook", "post", "suspend"}},
                nullptr,
                600,
                "hang",
                nullptr,
                nullptr,
                "the journal's last entry is at",
                "with no check failing: the machine hung, or its feeder died"},
        WhyCase{"NoJournal",
                {kAlive},
                nullptr,
                std::nullopt,
                "unknown",
                nullptr,
                nullptr,
                "the journal of that boot is not available (journalctl: Data from the "
                "specified boot",
                "unknown"},
        WhyCase{"StoppedByHand",
                {kAlive, {"stop", "--reason", "maintenance"}},
                nullptr,
                20,
                "unknown",
                nullptr,
                nullptr,
                "(maintenance) and not armed again",
                "unknown"},
        WhyCase{"DeviceResetAfterACheck",
                {kAlive},
                {{"check_failed",
                  {{"check", "miner"},
                   {"action", "reset"},
                   {"at", UnixNow()},
                   {"device", "/dev/serial/by-id/usb-board-A"}}}},
                150,
                "device-reset-after-check",
                "miner",
                "reset",
                "check `miner` (feeder of /dev/serial/by-id/usb-board-A) failed at",
                "reset by the device after check `miner` failed at "},
        WhyCase{"OwnReboot",
                {kAlive},
                {{"own_reboot", {{"check", "web"}, {"action", "reboot"}, {"at", UnixNow()}}}},
                10,
                "own-reboot",
                "web",
                "reboot",
                "(action reboot)",
                "reboot asked by check `web`"},
        // A feeder ended on purpose that its file kept armed: not an unknown reset.
        WhyCase{"FeederStoppedLeavingItArmed",
                {},
                {{"feeder_kept_armed", {{"at", UnixNow()}, {"kept_by", "on_stop = \"keep\""}}}},
                20,
                "feeder-stopped-armed",
                nullptr,
                nullptr,
                "and left the device armed (on_stop = ",
                "reset by the device after its feeder was stopped at "}),
    [](const auto& info) { return std::string(info.param.name); });

// A shutdown that kept the device armed (RIZCONFIG_SHUTDOWN=keep) is recorded itself: the next
// boot reads it as clean and counts no reset. A heartbeat after it (the shutdown's stop run by
// hand) leaves the heartbeats to tell.
TEST_F(RecordOnDevice, AShutdownThatKeptTheDeviceArmedIsClean) {
    struct Case {
        const char* name;
        bool heartbeatAfter;
        const char* ending;
    };
    for (const Case& c :
         {Case{"kept armed", false, "clean"}, Case{"a heartbeat after it", true, "fed-to-end"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(StateFile());
        InBoot(kLastBoot);
        extraEnvironment.push_back("RIZCONFIG_SHUTDOWN=keep");
        ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
        device.clearLog();
        const ProgramRun stop = Rizconfig({"stop", "--reason", "shutdown"});
        ASSERT_EQ(stop.exitCode(), kExitDone) << stop.err;
        EXPECT_EQ(stop.out,
                  "Not stopped: RIZCONFIG_SHUTDOWN=keep: the device stays armed through the "
                  "shutdown\n");
        EXPECT_TRUE(device.receivedBytes().empty());
        if (c.heartbeatAfter) {
            std::this_thread::sleep_for(1100ms);  // a second that the record can tell apart
            ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
        }
        JournalOf(kLastBoot, UnixNow() + 20);

        InBoot(kThisBoot);
        const ProgramRun json = Rizconfig({"why", "--json"});
        ASSERT_EQ(json.exitCode(), kExitDone) << json.err;
        const Json last = Json::parse(json.out)[0];
        EXPECT_EQ(last["ending"].get<std::string>(), c.ending) << json.out;
        if (!c.heartbeatAfter) {
            EXPECT_NE(last["evidence"].dump().find(
                          "; the device was left armed (RIZCONFIG_SHUTDOWN=keep)"),
                      std::string::npos)
                << json.out;
            const ProgramRun metrics = Rizconfig({"show", "--prometheus"});
            EXPECT_EQ(metrics.out.find("rizconfig_resets_total{reason=\"fed-to-end\"} 1"),
                      std::string::npos)
                << metrics.out;
            EXPECT_NE(metrics.out.find("rizconfig_resets_total{reason=\"fed-to-end\"} 0"),
                      std::string::npos)
                << metrics.out;
        }
    }
}

// Every stop of a boot, with its reason, in the text and the JSON; this boot's too.
TEST_F(RecordOnDevice, WhyListsTheStopsOfEachBootWithTheirReasons) {
    InBoot(kLastBoot);
    for (const char* reason : {"maintenance", "feeder stopped"}) {
        ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
        ASSERT_EQ(Rizconfig({"stop", "--reason", reason}).exitCode(), kExitDone);
    }
    JournalOf(kLastBoot, UnixNow() + 20);
    InBoot(kThisBoot);
    ASSERT_EQ(Rizconfig({"stop"}).exitCode(), kExitDone);

    const ProgramRun json = Rizconfig({"why", "--json"});
    ASSERT_EQ(json.exitCode(), kExitDone) << json.err;
    const Json stops = Json::parse(json.out)[0]["stops"];
    ASSERT_EQ(stops.size(), 2u) << json.out;
    EXPECT_EQ(stops[0]["reason"], "maintenance");
    EXPECT_EQ(stops[1]["reason"], "feeder stopped");
    const ProgramRun text = Rizconfig({"why"});
    EXPECT_NE(text.out.find(" (maintenance), "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" (feeder stopped)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("    - stops: "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.rfind("This boot: stops: ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(" (no reason given)\n"), std::string::npos) << text.out;
}

TEST_F(RecordOnDevice, WhyWithoutARecordSaysSo) {
    const ProgramRun json = Rizconfig({"why", "--json"});
    EXPECT_EQ(json.exitCode(), kExitDone) << json.err;
    EXPECT_EQ(json.out, "[]\n");
    const ProgramRun text = Rizconfig({"why"});
    EXPECT_EQ(text.out, "No earlier boot is recorded in " + StateFile() + ".\n");
    EXPECT_TRUE(device.receivedBytes().empty());
}

TEST_F(RecordOnDevice, ATornRecordIsNoRecordAndTheNextWriteReplacesIt) {
    std::ofstream(StateFile()) << "{\"format\": 1, \"sequence\": 4, \"boots\": [{\"boot_id";
    const ProgramRun why = Rizconfig({"why", "--json"});
    EXPECT_EQ(why.exitCode(), kExitDone);
    EXPECT_EQ(why.out, "[]\n");
    EXPECT_NE(why.err.find("rizconfig: warning: the record " + StateFile() + " did not read ("),
              std::string::npos)
        << why.err;

    const ProgramRun show = Rizconfig({"show"});
    EXPECT_EQ(show.exitCode(), kExitDone) << show.err;
    EXPECT_NE(show.out.find("Last boot:     no record (the record did not read: "),
              std::string::npos)
        << show.out;
    EXPECT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
    ASSERT_EQ(Record()["boots"].size(), 1u);
    EXPECT_EQ(Record()["boots"][0]["boot_id"], kThisBoot);
    EXPECT_EQ(Record()["boots"][0]["first_heartbeat_uptime"], 95.5);
}

TEST_F(RecordOnDevice, ShowCarriesTheLastBootsEndAndTheResetsCounted) {
    InBoot(kLastBoot);
    ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
    JournalOf(kLastBoot, UnixNow() + 600);
    InBoot(kThisBoot);

    const ProgramRun text = Rizconfig({"show"});
    EXPECT_EQ(text.exitCode(), kExitDone) << text.err;
    EXPECT_NE(text.out.find("Cycle state:   2, Waiting for start\nFeeder:        none\n"
                            "Last boot:     heartbeats "
                            "stopped at "),
              std::string::npos)
        << text.out;
    const ProgramRun metrics = Rizconfig({"show", "--prometheus"});
    EXPECT_NE(metrics.out.find("# TYPE rizconfig_resets_total counter\n"
                               "rizconfig_resets_total{reason=\"device-reset-after-check\"} 0\n"
                               "rizconfig_resets_total{reason=\"own-reboot\"} 0\n"
                               "rizconfig_resets_total{reason=\"feeder-stopped-armed\"} 0\n"
                               "rizconfig_resets_total{reason=\"hang\"} 1\n"
                               "rizconfig_resets_total{reason=\"fed-to-end\"} 0\n"
                               "rizconfig_resets_total{reason=\"unknown\"} 0\n"),
              std::string::npos)
        << metrics.out;
    // This boot began 95.5 s ago: the machine came back then.
    const auto at = metrics.out.find("\nrizconfig_last_reset_timestamp_seconds ");
    ASSERT_NE(at, std::string::npos) << metrics.out;
    const long long back = std::stoll(metrics.out.substr(at + 40));
    EXPECT_NEAR(static_cast<double>(back), static_cast<double>(UnixNow() - 95), 5);
    // Judged once: another run counts nothing more.
    EXPECT_NE(Rizconfig({"show", "--prometheus"}).out.find("{reason=\"hang\"} 1\n"),
              std::string::npos);
    // A device that does not answer still gets its resets written.
    device.unplug();
    const ProgramRun down = Rizconfig({"--device", "COM5", "show", "--prometheus"});
    EXPECT_EQ(down.exitCode(), kExitNoDevice);
    EXPECT_NE(down.out.find("rizconfig_up{port=\"COM5\"} 0\n"), std::string::npos) << down.out;
    EXPECT_NE(down.out.find("{reason=\"hang\"} 1\n"), std::string::npos) << down.out;
}

TEST_F(RecordOnDevice, AllBeingWellTheRecordIsWrittenAtMostOnceAMinute) {
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Rizconfig({"alive"}).exitCode(), kExitDone);
    // The boot and its first heartbeat: one write.
    EXPECT_EQ(Record()["sequence"], 1) << Record().dump();
    ASSERT_EQ(Rizconfig({"show"}).exitCode(), kExitDone);
    ASSERT_EQ(Rizconfig({"show"}).exitCode(), kExitDone);
    EXPECT_EQ(Record()["sequence"], 2) << "the settings read, once";

    // A minute on, the next heartbeat is written again.
    Json record = Record();
    record["boots"][0]["last_heartbeat"] =
        record["boots"][0]["last_heartbeat"].get<long long>() - 61;
    WriteRecord(record);
    ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
    EXPECT_EQ(Record()["sequence"], 3);
    EXPECT_NEAR(Record()["boots"][0]["last_heartbeat"].get<double>(),
                static_cast<double>(UnixNow()), 5);
    // A stop and the heartbeat after it are changes: both written at once.
    ASSERT_EQ(Rizconfig({"stop"}).exitCode(), kExitDone);
    ASSERT_EQ(Rizconfig({"/ALIVE"}).exitCode(), kExitDone);
    EXPECT_EQ(Record()["sequence"], 5);
}

}  // namespace
}  // namespace cli_test
