/*
 * Turns the record of boots into JSON and back, and carries each change of it from the file to
 * memory and back to the file. A change made through UpdateState takes the RecordLock, reads the
 * record with LoadState, runs the caller's function on that State, and hands it to SaveState when
 * something changed. The Record* and Clear* functions only edit the State they are given and say
 * whether to write it; none of them touches the file. They find their boot by CurrentBootId, and
 * stops and starts are numbered with the sequence that the coming write will have, so they belong
 * inside UpdateState.
 */
#include "record/state.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "operations/atomic_file.h"
#include "record/boot_identity.h"
#include "record/state_files.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFileName = "state.json";
constexpr const char* kLockName = "state.lock";
constexpr int kFormat = 1;

// An unset variable and an empty one both give "", so a caller needs only one test for "not
// given".
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Optional members: absent in the file when not known.
template <typename T>
void Put(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// A member that is absent or null gives nullopt. One of the wrong type, such as text where a
// number belongs, throws from get(), and Parsed then takes the whole record as torn.
template <typename T>
std::optional<T> Take(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return found->template get<T>();
}

Json StoppedJson(const StoppedRecord& s) {
    Json j = {{"at", s.at}, {"reason", s.reason}};
    // Sequence 0 means "not kept", so it is left out; StoppedFrom gives 0 back for the absent
    // member, and the round trip changes nothing.
    if (s.sequence) j["sequence"] = s.sequence;
    if (!s.device.empty()) j["device"] = s.device;
    return j;
}

// `at` and `reason` are required: at() throws without them and the record reads as torn.
// `sequence` and `device` have defaults, so a record without them still reads. A member added
// later needs a default too, or older records would be lost.
StoppedRecord StoppedFrom(const Json& j) {
    return StoppedRecord{j.at("at").get<StateTime>(), j.at("reason").get<std::string>(),
                         j.value("sequence", std::uint64_t{0}), j.value("device", std::string())};
}

Json DeviceJson(const DeviceRecord& d) {
    // Begun as an object, not null: a device whose only flag was cleared by ClearRearm is written
    // as {}. From a null, value() in DeviceFrom would throw, and the whole record would read as
    // torn.
    Json j = Json::object();
    if (d.stopped) j["stopped"] = StoppedJson(*d.stopped);
    Put(j, "armed", d.armed);
    if (d.armedSequence) j["armed_sequence"] = d.armedSequence;
    if (d.sleepDisarmed) j["sleep_disarmed"] = true;
    if (d.rearmPending) j["rearm_pending"] = true;
    return j;
}

DeviceRecord DeviceFrom(const Json& j) {
    DeviceRecord d;
    // The const operator[] must not be used with a key that is absent, so contains() comes first
    // here and in the readers below.
    if (j.contains("stopped")) d.stopped = StoppedFrom(j["stopped"]);
    d.armed = Take<StateTime>(j, "armed");
    d.armedSequence = j.value("armed_sequence", std::uint64_t{0});
    d.sleepDisarmed = j.value("sleep_disarmed", false);
    d.rearmPending = j.value("rearm_pending", false);
    return d;
}

Json CheckJson(const CheckRecord& c) {
    Json j = {{"check", c.check}, {"action", c.action}, {"at", c.at}};
    if (!c.device.empty()) j["device"] = c.device;
    return j;
}

CheckRecord CheckFrom(const Json& j) {
    return {j.at("check").get<std::string>(), j.at("action").get<std::string>(),
            j.at("at").get<StateTime>(), j.value("device", std::string())};
}

Json BootJson(const BootRecord& b) {
    Json j = {{"boot_id", b.bootId}, {"started", b.started}};
    Put(j, "first_heartbeat_uptime", b.firstHeartbeatUptime);
    Put(j, "first_heartbeat_from_boot", b.firstHeartbeatFromBoot);
    Put(j, "last_heartbeat", b.lastHeartbeat);
    if (b.stopped) j["stopped"] = StoppedJson(*b.stopped);
    if (!b.stops.empty()) {
        j["stops"] = Json::array();
        for (const StoppedRecord& stop : b.stops)
            j["stops"].push_back(StoppedJson(stop));
    }
    Put(j, "armed", b.armed);
    if (b.armedSequence) j["armed_sequence"] = b.armedSequence;
    if (!b.devices.empty()) {
        j["devices"] = Json::object();
        for (const auto& [name, device] : b.devices)
            j["devices"][name] = DeviceJson(device);
    }
    if (b.checkFailed) j["check_failed"] = CheckJson(*b.checkFailed);
    if (b.ownReboot) j["own_reboot"] = CheckJson(*b.ownReboot);
    if (b.feeder)
        j["feeder"] =
            Json{{"pid", b.feeder->pid}, {"keep_armed_at_shutdown", b.feeder->keepArmedAtShutdown}};
    if (b.feederKeptArmed)
        j["feeder_kept_armed"] =
            Json{{"at", b.feederKeptArmed->at}, {"kept_by", b.feederKeptArmed->keptBy}};
    if (b.shutdown)
        j["shutdown"] = Json{{"at", b.shutdown->at}, {"kept_armed_by", b.shutdown->keptArmedBy}};
    if (b.ending) {
        Json e = {{"ending", b.ending->ending}, {"summary", b.ending->summary}};
        Put(e, "ended", b.ending->ended);
        // Written even when the list is empty, since BootFrom reads it with at() and would throw
        // without it.
        e["evidence"] = b.ending->evidence;
        j["ending"] = e;
    }
    return j;
}

BootRecord BootFrom(const Json& j) {
    BootRecord b;
    b.bootId = j.at("boot_id").get<std::string>();
    b.started = j.at("started").get<StateTime>();
    b.firstHeartbeatUptime = Take<double>(j, "first_heartbeat_uptime");
    b.firstHeartbeatFromBoot = Take<bool>(j, "first_heartbeat_from_boot");
    b.lastHeartbeat = Take<StateTime>(j, "last_heartbeat");
    if (j.contains("stopped")) b.stopped = StoppedFrom(j["stopped"]);
    if (j.contains("stops")) {
        for (const Json& stop : j["stops"])
            b.stops.push_back(StoppedFrom(stop));
    }
    b.armed = Take<StateTime>(j, "armed");
    b.armedSequence = j.value("armed_sequence", std::uint64_t{0});
    if (j.contains("devices")) {
        for (const auto& [name, device] : j["devices"].items())
            b.devices[name] = DeviceFrom(device);
    }
    if (j.contains("check_failed")) b.checkFailed = CheckFrom(j["check_failed"]);
    if (j.contains("feeder"))
        b.feeder = FeederRecord{j["feeder"].at("pid").get<int>(),
                                j["feeder"].at("keep_armed_at_shutdown").get<bool>()};
    if (j.contains("own_reboot")) b.ownReboot = CheckFrom(j["own_reboot"]);
    if (j.contains("feeder_kept_armed"))
        b.feederKeptArmed =
            FeederEndRecord{j["feeder_kept_armed"].at("at").get<StateTime>(),
                            j["feeder_kept_armed"].at("kept_by").get<std::string>()};
    if (j.contains("shutdown"))
        b.shutdown = ShutdownRecord{j["shutdown"].at("at").get<StateTime>(),
                                    j["shutdown"].at("kept_armed_by").get<std::string>()};
    if (j.contains("ending")) {
        const Json& e = j["ending"];
        b.ending = EndingRecord{e.at("ending").get<std::string>(),
                                e.at("summary").get<std::string>(), Take<StateTime>(e, "ended"),
                                e.at("evidence").get<std::vector<std::string>>()};
    }
    return b;
}

Json StateJson(const State& s) {
    Json j = {{"format", kFormat}, {"sequence", s.sequence}};
    // Set before the loop, so that a state without boots still writes an empty array: StateFrom
    // requires the member.
    j["boots"] = Json::array();
    for (const BootRecord& boot : s.boots)
        j["boots"].push_back(BootJson(boot));
    if (s.settings)
        j["settings"] = Json{{"waiting", s.settings->waiting},
                             {"reset", s.settings->reset},
                             {"start_mode", s.settings->startMode},
                             {"delay", s.settings->delay},
                             {"at", s.settings->at}};
    if (s.hold)
        j["hold"] = Json{{"since", s.hold->since},
                         {"until", s.hold->until},
                         {"keeper", s.hold->keeper},
                         {"was_armed", s.hold->wasArmed}};
    if (s.hold && !s.hold->device.empty()) j["hold"]["device"] = s.hold->device;
    Put(j, "sleep_disarmed_boot", s.sleepDisarmedBoot);
    Put(j, "rearm_pending_boot", s.rearmPendingBoot);
    j["resets_total"] = s.resetsTotal;
    Put(j, "last_reset", s.lastReset);
    return j;
}

// Builds a fresh State and throws at the first required member that is absent or of the wrong
// type. Nothing half read gets out, since the caller receives a State only when all of it was
// read.
State StateFrom(const Json& j) {
    State s;
    s.sequence = j.at("sequence").get<std::uint64_t>();
    for (const Json& boot : j.at("boots"))
        s.boots.push_back(BootFrom(boot));
    if (j.contains("settings")) {
        const Json& v = j["settings"];
        s.settings = SettingsRecord{v.at("waiting").get<int>(), v.at("reset").get<int>(),
                                    v.at("start_mode").get<int>(), v.at("delay").get<int>(),
                                    v.at("at").get<StateTime>()};
    }
    if (j.contains("hold")) {
        const Json& h = j["hold"];
        s.hold = HoldRecord{h.at("since").get<StateTime>(), h.at("until").get<StateTime>(),
                            h.at("keeper").get<std::string>(), h.at("was_armed").get<bool>(),
                            h.value("device", std::string())};
    }
    s.sleepDisarmedBoot = Take<std::string>(j, "sleep_disarmed_boot");
    s.rearmPendingBoot = Take<std::string>(j, "rearm_pending_boot");
    if (j.contains("resets_total"))
        s.resetsTotal = j["resets_total"].get<std::map<std::string, std::uint64_t>>();
    s.lastReset = Take<StateTime>(j, "last_reset");
    return s;
}

}  // namespace

std::string StatePath() {
    return StateFilePath(kFileName);
}

std::string CurrentBootId() {
    const std::string given = Environment("RIZCONFIG_BOOT_ID");
    return given.empty() ? SystemBootId() : given;
}

// A given text that does not begin with a number reads as 0 through strtod, which makes the
// machine seem just booted.
double CurrentUptime() {
    const std::string given = Environment("RIZCONFIG_UPTIME");
    return given.empty() ? SystemUptime() : std::strtod(given.c_str(), nullptr);
}

StateTime Now() {
    return static_cast<StateTime>(std::time(nullptr));
}

namespace {

// The last text read and what it read as. A feeder reads the record every heartbeat, on its
// loop and again on its writer's thread, and it is mostly the same as the last time: reading
// the file is a few calls, parsing it is most of the cost. Keyed by the whole text, so a record
// changed by anyone in any way is parsed anew.
struct ParsedRecord {
    std::mutex mutex;
    std::string text;
    LoadedState loaded;
};

// The lock is held to compare and to store, not while parsing. Two threads that meet a new text at
// once may both parse it; each returns its own result, and the one that stores last stays in the
// cache. Callers get copies, so changing a returned state leaves the cached one alone. A torn text
// is cached as well, with its error.
LoadedState Parsed(const std::string& text) {
    static ParsedRecord last;
    {
        const std::lock_guard lock(last.mutex);
        // The cache starts with an empty text and a state that is not marked torn. Without the
        // first test an empty file would match it and pass as a good record; this way it goes to
        // the parser, which rejects it.
        if (!last.text.empty() && last.text == text) return last.loaded;
    }
    LoadedState loaded;
    // Text that is not JSON and JSON that lacks a required member end here alike, since the
    // library's parse, type and range errors share this base class.
    try {
        loaded.state = StateFrom(Json::parse(text));
    } catch (const nlohmann::json::exception& error) {
        loaded.state = State{};
        loaded.torn = true;
        loaded.error = error.what();
    }
    const std::lock_guard lock(last.mutex);
    last.text = text;
    last.loaded = loaded;
    return loaded;
}

}  // namespace

LoadedState LoadState() {
    std::string text, error;
    const FileRead read = ReadStateFile(StatePath(), text, error);
    // A file that is there but cannot be read is neither `missing` nor `torn`; only `error` tells
    // it from an empty record.
    if (read != FileRead::Read) {
        LoadedState loaded;
        loaded.missing = read == FileRead::Missing;
        loaded.error = error;
        return loaded;
    }
    return Parsed(text);
}

bool SaveState(State& state, std::string& error) {
    if (!MakeStateDirectory(error)) return false;
    // Raised before the write, because the file must hold its own number, and lowered again when
    // the write fails. From 7, the file is written with 8; after a failure the state is back at 7
    // and the next write tries 8 again. The numbers that RecordStopped and RecordArmed take in
    // advance rely on this single step.
    ++state.sequence;
    if (WriteFileAtomically(StatePath(), StateJson(state).dump(1) + "\n", error)) return true;
    --state.sequence;
    return false;
}

namespace {

// One search for const and non-const lists. The pointer goes into the vector itself, so it is good
// only until a boot is added or dropped.
template <typename Boots>
auto* FindBoot(Boots& boots, const std::string& id) {
    for (auto& boot : boots)
        if (boot.bootId == id) return &boot;
    // The cast gives this return the same type as the one in the loop, as a deduced return type
    // demands.
    return static_cast<decltype(&boots.front())>(nullptr);
}

}  // namespace

const BootRecord* FindCurrentBoot(const State& state) {
    return FindBoot(state.boots, CurrentBootId());
}

// The reference points into state.boots: do not keep it across anything that adds or drops a boot.
BootRecord& CurrentBoot(State& state) {
    if (BootRecord* found = FindBoot(state.boots, CurrentBootId())) return *found;
    BootRecord boot;
    boot.bootId = CurrentBootId();
    // The boot time is worked out backwards, with the uptime cut to whole seconds: at 1000 with an
    // uptime of 42.7 it is 1000 - 42 = 958.
    boot.started = Now() - static_cast<StateTime>(CurrentUptime());
    state.boots.push_back(boot);
    // With 21 boots, end - 20 is the second one, so just the oldest goes. The new boot stands last
    // and survives, but erasing moves it, which is why the reference is taken afterwards.
    if (state.boots.size() > kBootsKept)
        state.boots.erase(state.boots.begin(), state.boots.end() - kBootsKept);
    return state.boots.back();
}

namespace {

// Several rizconfig runs change the record at once (the feeder's heartbeat beside a stop): each
// change is load, change, write under an exclusive lock on a file beside it, so that none is
// lost. Nothing slow is done under it (a journal is read before it is taken). A change of the
// owner's wish waits for it; any other gives up after 2 s and is then not written, since a
// write without the lock could put back a stale copy over a change made meanwhile.
class RecordLock {
public:
    explicit RecordLock(LockWait wait) : file_(LockPath()) {
        if (!file_.Opened()) {
            error_ = file_.Error();
            return;
        }
        if (wait == LockWait::UntilTaken) {
            // Written even should the wait fail: a change of the owner's wish must not be lost.
            file_.Take(true);
            held_ = true;
            return;
        }
        // 200 tries with 10 ms between them make the limit of about 2 s.
        for (int tries = 0; tries < 200; ++tries) {
            if (file_.Take(false)) {
                held_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        error_ = "the record is locked by another run";
    }

    bool Held() const { return held_; }
    const std::string& Error() const { return error_; }

private:
    // The lock file lies in the state directory, which may not exist on a first run, so it is made
    // before the path is opened. An error is dropped here because the constructor tests Opened()
    // next.
    static std::string LockPath() {
        std::string ignored;
        MakeStateDirectory(ignored);
        return StateFilePath(kLockName);
    }

    StateFileLock file_;
    bool held_ = false;
    std::string error_;
};

}  // namespace

// The lock comes first and so is released last, after the write; loading before it was taken could
// bring in a copy that another run is replacing. Without the lock `change` is not run at all, and
// the state comes back as loaded. After a failed write the returned state does contain the change
// though the file does not, so a caller that cares must pass `error`, which is set only on
// failure.
State UpdateState(const StateChange& change, std::string* error, LockWait wait) {
    const RecordLock lock(wait);
    State state = LoadState().state;
    if (!lock.Held()) {
        if (error) *error = lock.Error();
        return state;
    }
    // A different number of boots also leads to a write. RecordCheckRecovered, for one, can add
    // the current boot through CurrentBoot and still return false.
    const std::size_t before = state.boots.size();
    const bool changed = change(state);
    if (changed || state.boots.size() != before) {
        std::string failure;
        if (!SaveState(state, failure) && error) *error = failure;
    }
    return state;
}

bool RecordHeartbeat(State& state, StateTime now, double uptime, bool fromBoot) {
    BootRecord& boot = CurrentBoot(state);
    bool changed = false;
    // Set once per boot, both together; later heartbeats leave them alone, so they keep describing
    // the first.
    if (!boot.firstHeartbeatUptime) {
        boot.firstHeartbeatUptime = uptime;
        boot.firstHeartbeatFromBoot = fromBoot;
        changed = true;
    }
    // Coarse while all is well; at once after a stop or a start, so that `why` knows which
    // came last.
    const bool stale = !boot.lastHeartbeat || now - *boot.lastHeartbeat >= kHeartbeatRecordSeconds;
    // A heartbeat in the same second as the stop counts as before it, hence <=. With a heartbeat
    // written at 990 and a stop at 1000, the one at 1005 is written though only 15 s have passed;
    // as 1005 is later than 1000, the next waits for the 60 s again. The three tests below work
    // the same way.
    const bool afterStop =
        boot.stopped && (!boot.lastHeartbeat || *boot.lastHeartbeat <= boot.stopped->at);
    const bool afterStart =
        boot.armed && (!boot.lastHeartbeat || *boot.lastHeartbeat <= *boot.armed);
    const bool afterFeederEnd =
        boot.feederKeptArmed &&
        (!boot.lastHeartbeat || *boot.lastHeartbeat <= boot.feederKeptArmed->at);
    const bool afterShutdown =
        boot.shutdown && (!boot.lastHeartbeat || *boot.lastHeartbeat <= boot.shutdown->at);
    if (changed || stale || afterStop || afterStart || afterFeederEnd || afterShutdown) {
        boot.lastHeartbeat = now;
        changed = true;
    }
    return changed;
}

bool RecordStopped(State& state, StateTime now, const std::string& reason,
                   const std::string& device) {
    BootRecord& boot = CurrentBoot(state);
    // The write that carries this change is the next in the sequence.
    boot.stopped = StoppedRecord{now, reason, state.sequence + 1, device};
    if (!device.empty()) boot.devices[device].stopped = boot.stopped;
    // The list, the boot's last stop and the device's last stop hold equal copies. UnrecordStopped
    // finds them by comparing whole records, so they must stay identical.
    boot.stops.push_back(*boot.stopped);
    if (boot.stops.size() > kStopsKept)
        boot.stops.erase(boot.stops.begin(), boot.stops.end() - kStopsKept);
    return true;
}

bool UnrecordStopped(State& state, const StoppedRecord& made,
                     const std::optional<StoppedRecord>& earlier) {
    BootRecord* boot = FindBoot(state.boots, CurrentBootId());
    // The comparison includes the sequence, so when another stop has been recorded since, even in
    // the same second, nothing is taken back.
    if (!boot || boot->stopped != made) return false;
    boot->stopped = earlier;
    // Searched from the end, since the stop to take back is the newest.
    const auto last = std::find(boot->stops.rbegin(), boot->stops.rend(), made);
    // base() of a reverse iterator points one past its element, so it is stepped once more to
    // erase the element found: for stops A, B with `last` at B, last.base() is the end and
    // std::next(last).base() is B.
    if (last != boot->stops.rend()) boot->stops.erase(std::next(last).base());
    // The device's own last stop is again its stop before, as the boot's list keeps it.
    const auto device = boot->devices.find(made.device);
    if (device != boot->devices.end() && device->second.stopped == made) {
        device->second.stopped.reset();
        // Must run after the erase above, or it would find the stop being taken back. With stops
        // of x at 100, y at 200 and x at 300, taking back the last gives x its stop at 100 again;
        // a device with no other stop in the list is left with none.
        for (auto stop = boot->stops.rbegin(); stop != boot->stops.rend(); ++stop) {
            if (stop->device != made.device) continue;
            device->second.stopped = *stop;
            break;
        }
    }
    return true;
}

// The stop before it is kept, not cleared: whether the device is armed follows from comparing the
// two in ArmedSinceLastStop.
bool RecordArmed(State& state, StateTime now, const std::string& device) {
    BootRecord& boot = CurrentBoot(state);
    boot.armed = now;
    boot.armedSequence = state.sequence + 1;
    if (!device.empty()) {
        boot.devices[device].armed = now;
        boot.devices[device].armedSequence = boot.armedSequence;
    }
    return true;
}

// Without a stop the answer is true even if no start was recorded. When both have a sequence it
// decides alone: a stop with 8 and a start with 9, both at second 1000, mean armed. If either
// lacks one, the times decide, and a tie counts as armed.
bool ArmedSinceLastStop(const DeviceRecord& device) {
    if (!device.stopped) return true;
    if (!device.armed) return false;
    if (device.armedSequence && device.stopped->sequence)
        return device.armedSequence > device.stopped->sequence;
    return *device.armed >= device.stopped->at;
}

bool ArmedSinceLastStop(const BootRecord& boot) {
    return ArmedSinceLastStop(DeviceRecord{boot.stopped, boot.armed, boot.armedSequence});
}

DeviceRecord DeviceInBoot(const BootRecord& boot, const std::string& device) {
    // Carries only the boot's last stop and start. Its sleepDisarmed and rearmPending stay false
    // whatever the device's are; SleepDisarmed and RearmPending answer for those.
    const DeviceRecord whole{boot.stopped, boot.armed, boot.armedSequence};
    if (device.empty()) return whole;
    DeviceRecord own;
    if (const auto found = boot.devices.find(device); found != boot.devices.end())
        own = found->second;
    // A stop written before devices were told apart, with nothing of this device's own after
    // it: the device that reads it is the one it stopped.
    if (boot.stopped && boot.stopped->device.empty() &&
        (!own.stopped || own.stopped->sequence < boot.stopped->sequence) &&
        !(own.armed && own.armedSequence > boot.stopped->sequence))
        return whole;
    // Take a stop without a device at sequence 5, and the device's own stop at 3: with its own
    // start at 4 the boot's record was returned above, with a start at 6 its own is returned here.
    // A device with nothing recorded gets an empty record, which counts as armed.
    return own;
}

bool RecordSettings(State& state, const SettingsRecord& settings) {
    // Equality leaves out `at`, so reading the same settings again causes no write, and the kept
    // time is that of the first reading that found them.
    if (state.settings && *state.settings == settings) return false;
    state.settings = settings;
    return true;
}

bool RecordCheckFailed(State& state, const CheckRecord& failure) {
    CurrentBoot(state).checkFailed = failure;
    return true;
}

bool CheckOfDevice(const CheckRecord& failure, const std::string& device) {
    return failure.device.empty() || device.empty() || failure.device == device;
}

bool RecordCheckRecovered(State& state, const std::string& device) {
    BootRecord& boot = CurrentBoot(state);
    if (!boot.checkFailed || !CheckOfDevice(*boot.checkFailed, device)) return false;
    boot.checkFailed.reset();
    return true;
}

bool RecordCheckNoLongerTheReason(State& state, const std::string& check,
                                  const std::string& device) {
    // Looked up without CurrentBoot, so that a boot with no record yet is not added just to find
    // that it has no failure.
    BootRecord* boot = FindBoot(state.boots, CurrentBootId());
    if (!boot || !boot->checkFailed || boot->checkFailed->check != check ||
        !CheckOfDevice(*boot->checkFailed, device))
        return false;
    boot->checkFailed.reset();
    return true;
}

bool RecordShutdown(State& state, const ShutdownRecord& shutdown) {
    CurrentBoot(state).shutdown = shutdown;
    return true;
}

bool RecordOwnReboot(State& state, const CheckRecord& cause) {
    CurrentBoot(state).ownReboot = cause;
    return true;
}

bool RecordFeeder(State& state, const FeederRecord& feeder) {
    BootRecord& boot = CurrentBoot(state);
    // Feeders are told apart by pid. If 410 asked for a reboot and 522 then starts in the same
    // boot, the request is dropped; if 410 records itself again, it stays.
    const bool anotherFeeder = !boot.feeder || boot.feeder->pid != feeder.pid;
    if (boot.ownReboot && anotherFeeder) {
        boot.ownReboot.reset();
    } else if (boot.feeder == feeder && !boot.feederKeptArmed) {
        return false;
    }
    boot.feeder = feeder;
    // A feeder runs again, so the earlier one's end is no longer the latest news. The early return
    // above is skipped while this mark is set, so that even an unchanged feeder clears it.
    boot.feederKeptArmed.reset();
    return true;
}

bool RecordFeederKeptArmed(State& state, const FeederEndRecord& end) {
    CurrentBoot(state).feederKeptArmed = end;
    return true;
}

bool RecordSleepDisarmed(State& state, const std::string& device) {
    // Without a device the boot's id is stored instead of a flag. It then holds for whichever
    // device asks, and lapses by itself at the next boot, when the id no longer matches.
    if (device.empty())
        state.sleepDisarmedBoot = CurrentBootId();
    else
        CurrentBoot(state).devices[device].sleepDisarmed = true;
    return true;
}

namespace {

// Whether `flag` is set for `device` in the current boot; an empty device takes any device's.
bool DeviceFlag(const State& state, const std::string& device, bool DeviceRecord::*flag) {
    const BootRecord* boot = FindCurrentBoot(state);
    if (!boot) return false;
    return std::any_of(boot->devices.begin(), boot->devices.end(), [&](const auto& entry) {
        return entry.second.*flag && (device.empty() || entry.first == device);
    });
}

}  // namespace

// An unset sleepDisarmedBoot equals no id, so the device flags then decide. An empty `device` is
// satisfied by a flag on any device of this boot.
bool SleepDisarmed(const State& state, const std::string& device) {
    return state.sleepDisarmedBoot == CurrentBootId() ||
           DeviceFlag(state, device, &DeviceRecord::sleepDisarmed);
}

bool RecordRearmPending(State& state, const std::string& device) {
    if (device.empty())
        state.rearmPendingBoot = CurrentBootId();
    else
        CurrentBoot(state).devices[device].rearmPending = true;
    return true;
}

bool RearmPending(const State& state, const std::string& device) {
    return state.rearmPendingBoot == CurrentBootId() ||
           DeviceFlag(state, device, &DeviceRecord::rearmPending);
}

// The two boot ids go whichever device was armed, even if they name an earlier boot, since they
// belong to no single device. The flags go only for `device`, or for every device of the current
// boot when it is empty.
bool ClearRearm(State& state, const std::string& device) {
    bool changed = state.sleepDisarmedBoot || state.rearmPendingBoot;
    state.sleepDisarmedBoot.reset();
    state.rearmPendingBoot.reset();
    if (BootRecord* boot = FindBoot(state.boots, CurrentBootId())) {
        for (auto& [name, record] : boot->devices) {
            if (!device.empty() && name != device) continue;
            // Read before the next line clears the flags; in the other order a real change would
            // be reported as none and not be written.
            changed = changed || record.sleepDisarmed || record.rearmPending;
            record.sleepDisarmed = record.rearmPending = false;
        }
    }
    return changed;
}

bool HoldsDevice(const HoldRecord& hold, const std::string& device) {
    return hold.device.empty() || device.empty() || hold.device == device;
}

// `until` itself is outside the hold: one until 1000 lasts at 999 and is over at 1000. An expired
// hold is only passed over here; it stays in the state.
std::optional<HoldRecord> HoldAt(const State& state, StateTime now) {
    if (state.hold && state.hold->until > now) return state.hold;
    return std::nullopt;
}
