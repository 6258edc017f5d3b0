// Windows keeps no state record yet (what survives a reset is the Linux feeder's): every load
// finds none, and no change is written.
#include <windows.h>

#include <ctime>

#include "record/state.h"

std::string StateDirectory() {
    return {};
}

std::string StatePath() {
    return {};
}

std::string CurrentBootId() {
    return {};
}

StateTime Now() {
    // std::time counts whole seconds, so two events within one second get the same StateTime.
    return static_cast<StateTime>(std::time(nullptr));
}

LoadedState LoadState() {
    LoadedState loaded;
    // Only this flag is set and the other fields keep their defaults, so the caller can tell a
    // record that was not found from one that was read.
    loaded.missing = true;
    return loaded;
}

BootRecord& CurrentBoot(State& state) {
    // The first call on an empty state adds a default boot, so back() has an element to return; a
    // second call returns that same boot instead of adding another.
    if (state.boots.empty()) state.boots.emplace_back();
    return state.boots.back();
}

// Null even after CurrentBoot has put a boot into the same state, so a caller has to test the
// pointer before using it.
const BootRecord* FindCurrentBoot(const State&) {
    return nullptr;
}

// The change is not called and the message string is not touched; the caller gets a default State.
State UpdateState(const StateChange&, std::string*, LockWait) {
    return {};
}

// False means nothing was recorded, and the state passed in stays as it was. The other Record
// functions here answer the same way.
bool RecordStopped(State&, StateTime, const std::string&, const std::string&) {
    return false;
}

bool RecordArmed(State&, StateTime, const std::string&) {
    return false;
}

bool RecordSettings(State&, const SettingsRecord&) {
    return false;
}

bool HoldsDevice(const HoldRecord&, const std::string&) {
    return true;
}

std::optional<HoldRecord> HoldAt(const State&, StateTime) {
    return std::nullopt;
}

bool UnrecordStopped(State&, const StoppedRecord&, const std::optional<StoppedRecord>&) {
    return false;
}

// No stop is ever recorded here.
bool ArmedSinceLastStop(const BootRecord&) {
    return true;
}

bool RecordShutdown(State&, const ShutdownRecord&) {
    return false;
}

double CurrentUptime() {
    // The tick count is in milliseconds; it is made a double before the division so that the
    // fraction survives: 1500 ticks give 1.5 seconds.
    return static_cast<double>(::GetTickCount64()) / 1000;
}

// The feeder's events have no record here to go into.
bool RecordHeartbeat(State&, StateTime, double, bool) {
    return false;
}

bool RecordCheckFailed(State&, const CheckRecord&) {
    return false;
}

bool CheckOfDevice(const CheckRecord&, const std::string&) {
    return true;
}

bool RecordSleepDisarmed(State&, const std::string&) {
    return false;
}

bool SleepDisarmed(const State&, const std::string&) {
    return false;
}

bool RecordRearmPending(State&, const std::string&) {
    return false;
}

bool RearmPending(const State&, const std::string&) {
    return false;
}

bool ClearRearm(State&, const std::string&) {
    return false;
}

bool RecordCheckRecovered(State&, const std::string&) {
    return false;
}

bool RecordCheckNoLongerTheReason(State&, const std::string&, const std::string&) {
    return false;
}

bool RecordOwnReboot(State&, const CheckRecord&) {
    return false;
}

bool RecordFeeder(State&, const FeederRecord&) {
    return false;
}

bool RecordFeederKeptArmed(State&, const FeederEndRecord&) {
    return false;
}

bool ArmedSinceLastStop(const DeviceRecord&) {
    return true;
}

DeviceRecord DeviceInBoot(const BootRecord&, const std::string&) {
    return {};
}
