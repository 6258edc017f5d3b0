// The feeder: heartbeats at a steady period for as long as the machine is healthy, as its
// checks say. One process, one loop (the command line's HolderLoop) with deadlines: the next
// heartbeat, each check's next run and its timeout, the metrics, systemd's watchdog. Checks and
// repairs are children (a program, a check's helper) or reads that never block, watched by the
// loop, so a check that hangs never delays a heartbeat.
//
// A heartbeat goes the way of "/ALIVE" (SendHeartbeat: open, write, release; through the
// rizconfig that holds the port when one does). A device that is not there is told once, and
// once when it is back; the heartbeats go on being tried every period.
//
// A check's failure episode runs from its first failing run to its next passing one. Once it
// has failed for its `retry`, its repair (if any) runs once; exit 0 runs the check again at
// once. Still failing, it counts: its action follows (reset: feeding stops until it passes
// again; reboot: feeding stops and the reboot command runs; warn: a line and a count). A dry
// run only says what it would have done.
//
// The events that a record of the machine's life would keep each happen in one member:
// HeartbeatWritten, CheckCounted, PauseFeeding, ResumeFeeding, AskReboot.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "feed/check_run.h"
#include "feed/disk_writer.h"
#include "feed/feed_config.h"
#include "operations/holder_loop.h"
#include "operations/port_choice.h"
#include "record/feeder_claim.h"
#include "record/state.h"

struct FeedOptions {
    std::string configPath;
    std::optional<PinnedDevice> pinnedByOption;  // --device, over the file's device
    bool dryRun = false;
};

class Feeder {
public:
    using Clock = std::chrono::steady_clock;

    Feeder(FeedConfig config, FeedOptions options, HolderLoop& loop);
    ~Feeder();
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    // Until an end signal: status 0; 2 when the period does not suit the device at the start,
    // or another feeder feeds the device already.
    int Run();

private:
    struct CheckState {
        CheckConfig config;
        Clock::time_point nextRun;
        std::unique_ptr<CheckRun> run;
        std::unique_ptr<CheckRun> repair;
        std::unique_ptr<CheckHelper> helper;  // kept between runs, for the kinds that have one
        bool ok = true;
        std::optional<Clock::time_point> episodeStart;  // its first failing run
        bool repaired = false;                          // the episode's repair has run
        bool counted = false;                           // the episode has led to its action
        std::string reason;
        unsigned long long failures = 0;
        unsigned long long repairs = 0;
    };

    // The loop's steps.
    Clock::time_point NextDeadline() const;
    void Step();
    void Beat();
    void StartDueChecks(Clock::time_point now);
    void EndOverdueRuns(Clock::time_point now);
    void Watch(CheckState& state, CheckRun& run);
    void Unwatch(CheckRun& run);
    void Served(CheckState& state);
    void Reload();
    void WriteMetrics();
    void TellStatus();
    // What the feeder does now, for the claim's description (FeederInfo::Doing and its why).
    void TellClaim();

    // One feeder per device: 2 (a line on stderr) when another one feeds it.
    int Claim();
    // Logs a running feeder that feeds `path` (the device just fed) besides this one.
    void TellAnotherFeeder(const std::string& path) const;
    // After an end signal: the checks end, and the device this feeder armed is stopped, unless
    // its file or its own reboot keeps it armed (feed_actions.cpp).
    void EndOnPurpose(int signal);
    void EndChecks();
    // What keeps the device armed when the feeder ends on purpose; nothing: it is stopped.
    // `record`: the state record as it is at the end.
    std::optional<std::string> KeptArmedBy(const State& record) const;

    // The device: settings and the period.
    int SetUp(bool atStart);
    std::optional<PinnedDevice> Pinned() const;
    // The name the record keeps its device's stops under; empty while a feeder that scans has
    // fed nothing.
    std::string DeviceName() const;
    std::string Key() const;
    std::chrono::milliseconds DerivedPeriod() const;

    // A check's episode (feed_actions.cpp).
    void CheckEnded(CheckState& state);
    void RepairEnded(CheckState& state);
    void Count(CheckState& state);

    // The one place of each event.
    void HeartbeatWritten();
    void CheckCounted(const CheckState& state, FeedAction action);
    void PauseFeeding(const CheckState& state);
    void ResumeFeeding(const std::string& check, const std::string& why);
    void AskReboot(const CheckState& state);

    bool Feeding() const { return holds_.empty() && !rebootAsked_; }
    // A stop someone asked for since this feeder started (until a start), or a hold: the state
    // record says so, and the feeder never undoes it (feed_actions.cpp). Told once.
    bool StoppedByRecord(const State& record);
    // This feeder in the record: it keeps the holds made while it runs, and its file says
    // whether a shutdown stops the device.
    void RecordItself();
    // A hold this feeder keeps ends here when its time is up: a device it stopped is started
    // again, and the heartbeat that follows feeds it. True when it ended one (the record then
    // changed).
    bool EndHoldIfDue(const std::optional<HoldRecord>& hold);
    // Carries out a re-arm that did not reach the device earlier; true when it changed the record.
    bool RearmIfPending(const State& record);
    bool rearmPendingTold_ = false;

    // First, so that it is the last to go: every change asked for is on the disk by then.
    DiskWriter disk_;
    FeedConfig config_;
    FeedOptions options_;
    HolderLoop& loop_;
    std::vector<std::unique_ptr<CheckState>> checks_;

    std::chrono::milliseconds period_;
    std::optional<int> waiting_;  // the device's, once read
    bool setupPending_ = true;
    bool inSetup_ = false;
    bool reloadAsked_ = false;

    Clock::time_point started_;
    Clock::time_point nextBeat_;
    std::optional<Clock::time_point> nextWatchdog_;
    std::optional<std::chrono::milliseconds> watchdogPace_;
    bool ready_ = false;
    bool deviceMissing_ = false;
    std::string lastHeartbeatTrouble_;
    std::optional<double> lastHeartbeat_;  // seconds since the epoch
    std::string port_;                     // "COM5 (/dev/ttyACM4)" of the last heartbeat
    std::string portLabel_;                // "COM5" of the last heartbeat
    std::string portPath_;                 // its device, links followed
    // The port of the last heartbeat, as the scan found it: a feeder that scans tries it first.
    std::optional<PinnedDevice> lastFed_;
    // The device's name in the record, made once a beat (it reads the filesystem).
    struct NamedDevice {
        unsigned long beat = 0;
        std::string of, name;
    };
    mutable std::optional<NamedDevice> deviceName_;
    // FeederKey, made once a beat too: the claim is told of it at every turn of the loop.
    mutable std::optional<std::pair<unsigned long, std::string>> key_;
    unsigned long beats_ = 0;
    bool announcedWaiting_ = false;  // "waiting for the device" was logged at the start
    std::string status_;
    bool metricsFailing_ = false;

    std::set<std::string> holds_;  // checks whose reset action stopped the feeding
    // The check whose failure the record names from before this feeder (or this file) took
    // over: its first pass clears it.
    std::optional<std::string> earlierFailure_;
    std::optional<bool> startedWithBoot_;  // the first heartbeat's source, once asked
    bool rebootAsked_ = false;
    std::unique_ptr<Child> reboot_;
    StateTime startedAt_ = 0;                  // unix seconds
    std::string stoppedByRecord_;              // why the heartbeats pause, as last told
    std::optional<StoppedRecord> recordStop_;  // the stop they pause for
    std::optional<HoldRecord> recordHold_;     // the hold they pause for

    std::unique_ptr<FeederClaim> claim_;
    FeederInfo::Doing doing_ = FeederInfo::Doing::Waiting;
    std::string doingWhy_;
    StateTime doingSince_ = 0;
    bool claimFailing_ = false;
};
