// The record's writers: none loses another's change, and none follows a link planted in the state
// directory (a directory the units' dynamic user, and so every check's command, can write).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "tests/record_fixture.h"
#include "tests/support/files.h"

namespace cli_test {
namespace {

using Json = nlohmann::json;

// `why` asks the journal of the last boot, slowly (a journalctl that takes seconds); stops of
// three boards made meanwhile, at once, are each still in the record afterwards: none is written
// over by why's copy of the record, nor by another stop's.
TEST_F(RecordOnDevice, StopsMadeAtOnceWhileWhyReadsTheJournalAreAllKept) {
    rizsim::SimDevice six, seven;
    ASSERT_TRUE(six.plug(ports.path(), 6));
    ASSERT_TRUE(seven.plug(ports.path(), 7));
    Json record = Boots({});
    record["boots"].push_back({{"boot_id", kLastBoot},
                               {"started", UnixNow() - 7200},
                               {"last_heartbeat", UnixNow() - 3700}});
    WriteRecord(record);
    const std::string started = tools.path() + "/journal-asked";
    WriteScript(tools.path() + "/journalctl", "touch '" + started +
                                                  "'\nsleep 6\n"
                                                  "printf '{\"__REALTIME_TIMESTAMP\":\"%s000000\","
                                                  "\"MESSAGE\":\"m\"}\\n' \"$(date +%s)\"\n");
    ChildProgram why(RizconfigArgv({"why"}), Environment(), tools.path() + "/why.out",
                     tools.path() + "/why.err");
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(started); }, kRunLimit));

    std::vector<std::unique_ptr<ChildProgram>> stops;
    for (const int n : {5, 6, 7}) {
        const std::string name = tools.path() + "/stop" + std::to_string(n);
        stops.push_back(std::make_unique<ChildProgram>(
            RizconfigArgv({"--device", "COM" + std::to_string(n), "stop", "--reason",
                           "board " + std::to_string(n)}),
            Environment(), name + ".out", name + ".err"));
    }
    for (std::size_t i = 0; i < stops.size(); ++i)
        EXPECT_EQ(ExitCode(stops[i]->WaitForEnd(kRunLimit)), 0)
            << ReadFile(tools.path() + "/stop" + std::to_string(5 + i) + ".err");
    EXPECT_EQ(ExitCode(why.WaitForEnd(kRunLimit)), 0) << ReadFile(tools.path() + "/why.err");

    const Json after = Record();
    Json thisBoot;
    for (const Json& boot : after["boots"])
        if (boot["boot_id"] == kThisBoot) thisBoot = boot;
    std::set<std::string> reasons;
    for (const Json& device : thisBoot.value("devices", Json::object()))
        reasons.insert(device.value("stopped", Json::object()).value("reason", ""));
    EXPECT_EQ(reasons, (std::set<std::string>{"board 5", "board 6", "board 7"})) << after.dump();
    EXPECT_EQ(thisBoot.value("stops", Json::array()).size(), 3u) << after.dump();
    // why's verdict is there too.
    EXPECT_TRUE(after["boots"][0].contains("ending")) << after.dump();
}

// The record names a device by its /dev/serial/by-id/ link: a board that comes back under
// another node after a replug is the same device, its start the end of its own stop.
TEST_F(RecordOnDevice, AReplugUnderAnotherNodeIsTheSameDevice) {
    const std::string byId = tools.path() + "/by-id";
    std::filesystem::create_directory(byId);
    const std::string link = byId + "/usb-board-A";
    extraEnvironment.push_back("RIZCONFIG_BY_ID_DIR=" + byId);
    std::filesystem::create_symlink(device.slavePath(), link);
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun stop = Rizconfig({"stop", "--reason", "maintenance"});
    ASSERT_EQ(stop.exitCode(), 0) << stop.err;

    const std::string before = device.slavePath();
    // Another board takes the node it leaves, as ttyACM0 goes to the next board plugged in.
    device.unplug();
    std::vector<std::unique_ptr<rizsim::SimDevice>> next;
    for (int n = 7; n < 12 && (next.empty() || next.back()->slavePath() != before); ++n) {
        next.push_back(std::make_unique<rizsim::SimDevice>());
        ASSERT_TRUE(next.back()->plug(tools.path(), n));
    }
    ASSERT_TRUE(device.plug(ports.path(), 5));
    ASSERT_NE(device.slavePath(), before);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device.slavePath(), link);
    const ProgramRun start = Rizconfig({"start"});
    ASSERT_EQ(start.exitCode(), 0) << start.err;

    Json devices;
    const Json record = Record();
    for (const Json& boot : record["boots"])
        if (boot["boot_id"] == kThisBoot) devices = boot["devices"];
    ASSERT_EQ(devices.size(), 1u) << Record().dump();
    ASSERT_TRUE(devices.contains(link)) << Record().dump();
    EXPECT_EQ(devices[link]["stopped"]["reason"], "maintenance");
    EXPECT_GT(devices[link]["armed_sequence"], devices[link]["stopped"]["sequence"]);
}

// A record written before devices were told apart: its stop is the stop of the device that
// reads it, and a start of that device ends it.
TEST_F(RecordOnDevice, AnOldFormStopIsTheReachedDevicesStop) {
    Json record = Boots({});
    const Json stop = {{"at", UnixNow() - 60}, {"reason", "maintenance"}, {"sequence", 1}};
    record["boots"].push_back({{"boot_id", kThisBoot},
                               {"started", UnixNow() - 600},
                               {"stopped", stop},
                               {"stops", Json::array({stop})}});
    WriteRecord(record);
    device.setCycleState(rizsim::kWaitingForAlive);
    // A heartbeat that finds the device armed records it armed again, for that device: the old
    // stop is over for it.
    const ProgramRun alive = Rizconfig({"alive"});
    ASSERT_EQ(alive.exitCode(), 0) << alive.err;
    const Json after = Record();
    EXPECT_EQ(after["boots"][0]["stops"], Json::array({stop})) << after.dump();
    ASSERT_TRUE(after["boots"][0].contains("devices")) << after.dump();
    EXPECT_TRUE(after["boots"][0]["devices"].begin().value().contains("armed")) << after.dump();
}

// A hold is the held board's: heartbeats (the timer's /ALIVE, alive) and a start of another
// board go out and leave the hold; the held board, or a scan that may reach it, gets nothing.
TEST_F(RecordOnDevice, AHoldOfOneBoardLeavesTheOtherBoardsHeartbeatsAndStart) {
    rizsim::SimDevice other;
    ASSERT_TRUE(other.plug(ports.path(), 6));
    other.setCycleState(rizsim::kWaitingForAlive);
    device.setCycleState(rizsim::kWaitingForAlive);
    const ProgramRun hold = Rizconfig({"--device", "COM5", "hold", "--for", "10m"});
    ASSERT_EQ(hold.exitCode(), 0) << hold.err;
    ASSERT_EQ(device.cycleState(), rizsim::kWaitingForStart);
    const Json held = Record()["hold"];
    device.clearLog();

    const auto heartbeats = [&other] {
        std::size_t count = 0;
        for (const auto& frame : other.frames())
            count += frame.bytes == "$WD";
        return count;
    };
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"--device", "COM6", "/ALIVE"},
          std::vector<std::string>{"--device", "COM6", "alive"}}) {
        const std::size_t before = heartbeats();
        const ProgramRun alive = Rizconfig(run);
        EXPECT_EQ(alive.exitCode(), kExitDone) << run.back() << ": " << alive.err;
        EXPECT_EQ(heartbeats(), before + 1) << run.back();
    }
    const ProgramRun start = Rizconfig({"--device", "COM6", "start"});
    EXPECT_EQ(start.exitCode(), kExitDone) << start.err;
    EXPECT_EQ(Record()["hold"], held) << Record().dump();

    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"--device", "COM5", "/ALIVE"},
          std::vector<std::string>{"--device", "COM5", "alive"},
          std::vector<std::string>{"/ALIVE"}}) {
        const ProgramRun alive = Rizconfig(run);
        EXPECT_EQ(alive.exitCode(), kExitDone) << alive.err;
        EXPECT_NE(alive.err.find("held until"), std::string::npos) << alive.err;
    }
    EXPECT_TRUE(device.receivedBytes().empty()) << device.receivedBytes();
    EXPECT_EQ(device.cycleState(), rizsim::kWaitingForStart);
}

// A link planted at a file of the state directory is not followed: the run makes nothing at its
// target and changes nothing there; the record is then not kept, and the run says so.
struct PlantedLink {
    const char* name;
    friend void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }
    bool targetExists;
};

class LinkInStateDirectory : public RecordOnDevice,
                             public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(LinkInStateDirectory, IsNotFollowed) {
    const PlantedLink& c = GetParam();
    const std::string target = tools.path() + "/chosen-by-someone";
    const std::string content = R"({"format": 1, "sequence": 7, "boots": []})";
    if (c.targetExists) std::ofstream(target) << content;
    ASSERT_EQ(::symlink(target.c_str(), (state.path() + "/" + c.name).c_str()), 0);

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"stop", "--reason", "maintenance"},
          std::vector<std::string>{"hold", "--end"}, std::vector<std::string>{"why"}}) {
        const ProgramRun run = Rizconfig(arguments);
        EXPECT_LT(run.exitCode(), 2) << arguments[0] << ": " << run.err;
    }
    if (c.targetExists)
        EXPECT_EQ(ReadFile(target), content);
    else
        EXPECT_FALSE(std::filesystem::exists(target));
    // Nor is what the link leads to read in as the record (its sequence of 7 carried on).
    if (std::string(c.name) == "state.json") {
        EXPECT_NE(Record().value("sequence", 0), 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Record, LinkInStateDirectory,
                         ::testing::Values(PlantedLink{"state.lock", false},
                                           PlantedLink{"state.json", true}),
                         [](const auto& info) {
                             return std::string(info.param.name[6] == 'l' ? "Lock" : "Record") +
                                    (info.param.targetExists ? "ToAFile" : "ToNothing");
                         });

}  // namespace
}  // namespace cli_test
