// The record that survives a reset: what rizconfig saw of each boot, kept in one small JSON file
// so that the next boot can tell how the last one ended (`rizconfig why`). It may live on flash,
// so it is written only when something changes, and heartbeats only coarsely (at most once a
// minute while all is well); every write is atomic (temporary file, fsync, rename), and a torn or
// missing file is never fatal: it reads as no record.
//
//   StateDirectory   $STATE_DIRECTORY (systemd's StateDirectory=; tests use it too), else
//                    /var/lib/rizconfig; C:\ProgramData\rizconfig on Windows (state_files.h)
//   CurrentBootId    $RIZCONFIG_BOOT_ID, else the system's (boot_identity.h)
//   CurrentUptime    $RIZCONFIG_UPTIME (seconds; for tests), else the system's
//   LoadState        the record, or an empty one (torn: it did not read)
//   UpdateState      load, change, and write back only when the change says something changed
//   Record*          the changes the faces make: a heartbeat, a stop (with its reason), a start,
//                    the settings read, a hold, a sleep's disarm, a check that failed, feed's
//                    own reboot, the feeder that runs
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Unix seconds.
using StateTime = std::int64_t;

// At most this many boots are kept, oldest dropped first.
inline constexpr std::size_t kBootsKept = 20;
// At most this many stops of a boot are kept, oldest dropped first.
inline constexpr std::size_t kStopsKept = 10;
// A heartbeat is written at most this often while nothing else changes.
inline constexpr StateTime kHeartbeatRecordSeconds = 60;

struct StoppedRecord {
    StateTime at = 0;
    std::string reason;  // "shutdown", "sleep", "hold", a user's text; empty: none given
    // The record's sequence of the write that made it: orders a stop and a start made in the
    // same second. 0 in a record written before it was kept.
    std::uint64_t sequence = 0;
    // The device it stopped (record/device_name.h); empty in a record written before devices
    // were told apart: it is then taken as the stop of whichever device reads it.
    std::string device;
    bool operator==(const StoppedRecord&) const = default;
};

// A device's own stops and starts in a boot: a stop of one board pauses only that board's feeder.
struct DeviceRecord {
    std::optional<StoppedRecord> stopped;  // its last stop
    std::optional<StateTime> armed;        // its last start (re-arm)
    std::uint64_t armedSequence = 0;       // the write of that start, as a stop's
    bool sleepDisarmed = false;            // the sleep hook stopped it: armed again after
    bool rearmPending = false;             // a re-arm that did not reach it yet
};

// The reason of the stop a feeder ended on purpose makes: its own, not the owner's, so the next
// feeder of that board feeds (and so arms) the device again.
inline constexpr const char* kFeederStoppedReason = "feeder stopped";

// A feeder that ended on purpose and left the device armed, and what said so (on_stop = "keep",
// shutdown = "keep", its own reboot): a reset that follows is then no mystery.
struct FeederEndRecord {
    StateTime at = 0;
    std::string keptBy;
};

// A deliberate shutdown or reboot, recorded by its stop unit whether or not it disarmed the
// device: what kept the device armed (RIZCONFIG_SHUTDOWN=keep, the feeder's file), empty when
// the stop was to go out.
struct ShutdownRecord {
    StateTime at = 0;
    std::string keptArmedBy;
};

struct CheckRecord {
    std::string check;
    std::string action;  // reset | reboot | warn
    StateTime at = 0;
    // The device whose feeder ran the check (record/device_name.h); empty in a record written
    // before devices were told apart, or by a feeder that had not found its device yet.
    std::string device;
};

// How a boot ended, once judged (see boot_verdict.h); kept so that the answer stays the same
// when the journal it rested on has gone.
struct EndingRecord {
    // device-reset-after-check, own-reboot, clean, feeder-stopped-armed, hang, fed-to-end, unknown
    std::string ending;
    std::string summary;
    std::optional<StateTime> ended;
    std::vector<std::string> evidence;
};

// The feeder that ran in a boot: it keeps holds while it runs, and its file says whether the
// shutdown stops the device.
struct FeederRecord {
    int pid = 0;
    bool keepArmedAtShutdown = false;
    bool operator==(const FeederRecord&) const = default;
};

struct BootRecord {
    std::string bootId;
    StateTime started = 0;                       // when the machine booted
    std::optional<double> firstHeartbeatUptime;  // seconds from boot to the first heartbeat
    // That first heartbeat came from a source started with the boot (the feed unit, the timer),
    // not by hand: only then does it weigh in the boot-loop rule. Empty in a record written
    // before it was kept: weighed, as then.
    std::optional<bool> firstHeartbeatFromBoot;
    std::optional<StateTime> lastHeartbeat;          // coarse: up to a minute old
    std::optional<StoppedRecord> stopped;            // the last stop, of any device
    std::vector<StoppedRecord> stops;                // every stop, the last kStopsKept
    std::optional<StateTime> armed;                  // the last start (re-arm), of any device
    std::uint64_t armedSequence = 0;                 // the write of that start, as a stop's
    std::map<std::string, DeviceRecord> devices;     // each device's own, by its name
    std::optional<CheckRecord> checkFailed;          // a check that failed into its action
    std::optional<CheckRecord> ownReboot;            // the feeder asked for this reboot
    std::optional<FeederRecord> feeder;              // the last feeder started in this boot
    std::optional<FeederEndRecord> feederKeptArmed;  // since, no feeder started
    std::optional<ShutdownRecord> shutdown;          // the deliberate shutdown that ended it
    std::optional<EndingRecord> ending;
};

struct SettingsRecord {
    int waiting = 0, reset = 0, startMode = 0, delay = 0;
    StateTime at = 0;
    bool operator==(const SettingsRecord& o) const {
        return waiting == o.waiting && reset == o.reset && startMode == o.startMode &&
               delay == o.delay;
    }
};

// What ends a hold: a transient systemd timer, or the feeder that runs.
inline constexpr const char* kHoldKeptByTimer = "timer";
inline constexpr const char* kHoldKeptByFeeder = "feed";

struct HoldRecord {
    StateTime since = 0;
    StateTime until = 0;
    std::string keeper;     // what ends it: "timer" (a transient systemd timer) or "feed"
    bool wasArmed = false;  // the hold disarmed the device: its end arms it again
    // The device it holds (record/device_name.h); empty until the device is reached, and in a
    // record written before devices were told apart: then it holds whichever device reads it.
    std::string device;
};

// Whether `hold` is the hold of `device`. A device not known yet (empty: a feeder that scans
// and has fed nothing) takes any hold as its own, so that a hold it keeps is still ended.
bool HoldsDevice(const HoldRecord& hold, const std::string& device);

struct State {
    std::uint64_t sequence = 0;     // counts the writes
    std::vector<BootRecord> boots;  // oldest first
    std::optional<SettingsRecord> settings;
    std::optional<HoldRecord> hold;
    // Written before devices were told apart (now each device's, in DeviceRecord): the boot in
    // which the sleep hook disarmed the device, and in which a re-arm did not reach it. Read
    // as the record of whichever device reads it.
    std::optional<std::string> sleepDisarmedBoot;
    std::optional<std::string> rearmPendingBoot;
    std::map<std::string, std::uint64_t> resetsTotal;  // judged endings other than clean
    std::optional<StateTime> lastReset;  // when the machine came back from the last of them
};

std::string StateDirectory();
std::string StatePath();
std::string CurrentBootId();
double CurrentUptime();
StateTime Now();

struct LoadedState {
    State state;
    bool missing = false;  // no file yet
    bool torn = false;     // a file that did not read as a record
    std::string error;     // why it could not be read, when it could not
};
LoadedState LoadState();

// Writes the record (sequence + 1); false with `error` when it could not be written. Makes the
// directory when it is missing (its parent must exist).
bool SaveState(State& state, std::string& error);

// The current boot's record, added (and the oldest dropped past kBootsKept) when missing.
BootRecord& CurrentBoot(State& state);
const BootRecord* FindCurrentBoot(const State& state);

// Loads, runs `change` (true: something changed) and writes back when it did. Returns the state
// as it now is; `error` tells a write that failed (the change is then not recorded).
// A change of the owner's wish (stop, hold, start, a re-arm) waits for the record's lock for as
// long as it takes: it must not be lost. Any other waits briefly and is then not written.
enum class LockWait { Briefly, UntilTaken };
using StateChange = std::function<bool(State&)>;
State UpdateState(const StateChange& change, std::string* error = nullptr,
                  LockWait wait = LockWait::Briefly);

// The changes, each true when the record changed (and so is to be written).
// `fromBoot`: the heartbeat's source was started with the boot (HeartbeatSourceStartedWithBoot).
bool RecordHeartbeat(State& state, StateTime now, double uptime, bool fromBoot);
bool RecordShutdown(State& state, const ShutdownRecord& shutdown);
// `device`: the name of the device reached (record/device_name.h); empty when not known.
bool RecordStopped(State& state, StateTime now, const std::string& reason,
                   const std::string& device = {});
bool RecordArmed(State& state, StateTime now, const std::string& device = {});
// Takes back a stop `made` by RecordStopped that did not go out: the boot's last stop is again
// `earlier`, as it was before. False when the record no longer holds that stop as its last.
bool UnrecordStopped(State& state, const StoppedRecord& made,
                     const std::optional<StoppedRecord>& earlier);
bool RecordSettings(State& state, const SettingsRecord& settings);
bool RecordCheckFailed(State& state, const CheckRecord& failure);
// Whether `failure` is of `device`'s feeder: one recorded without a device is any device's,
// and a feeder that has not found its device yet takes any as its own.
bool CheckOfDevice(const CheckRecord& failure, const std::string& device);
// The failed check of `device`'s feeder passes again: it is no longer the reason.
bool RecordCheckRecovered(State& state, const std::string& device);
// The failure of `check` (of `device`'s feeder) is no longer the reason: it passes again, or
// is no longer configured.
bool RecordCheckNoLongerTheReason(State& state, const std::string& check,
                                  const std::string& device);
bool RecordOwnReboot(State& state, const CheckRecord& cause);
// A feeder that starts in a boot whose earlier feeder asked for a reboot: that reboot did not
// come, so the flag goes (a later shutdown of this boot is not the feeder's own).
bool RecordFeeder(State& state, const FeederRecord& feeder);
bool RecordFeederKeptArmed(State& state, const FeederEndRecord& end);

// The boot was armed again (a start, a heartbeat that armed it, a hold's end) after its last
// stop; a stop and a start in the same second are told apart by the record's sequence.
bool ArmedSinceLastStop(const BootRecord& boot);
bool ArmedSinceLastStop(const DeviceRecord& device);

// The stops and starts of `device` in `boot`. A stop of a record written before devices were
// told apart is taken as the reader's device's; so is every stop of the boot for a device not
// known yet (empty: a feeder that scans and has fed nothing).
DeviceRecord DeviceInBoot(const BootRecord& boot, const std::string& device);

// The sleep hook stopped `device` in this boot; it is armed again after the sleep.
bool RecordSleepDisarmed(State& state, const std::string& device);
bool SleepDisarmed(const State& state, const std::string& device);
// A re-arm of `device` (a hold's end, the sleep's end) that did not reach it: its feeder
// carries it out once the device can be reached. An empty `device` (a feeder that scans and
// has fed nothing) takes any device's as its own.
bool RecordRearmPending(State& state, const std::string& device);
bool RearmPending(const State& state, const std::string& device);
// `device` was armed again: neither the sleep's stop nor a re-arm is left to do for it.
bool ClearRearm(State& state, const std::string& device);

// The hold that lasts at `now`, if any.
std::optional<HoldRecord> HoldAt(const State& state, StateTime now);
