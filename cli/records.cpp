/*
 * Puts the command line's events into the state record and words the hold for the user. Writes are
 * functions handed to UpdateState, which work on the state it passes them; questions such as
 * HeldNow read a loaded copy, which can be out of date by the time a write follows.
 */
#include "cli/records.h"

#include <cstdio>

#include "record/boot_source.h"
#include "record/fixed_command.h"
#include "record/state_times.h"

void Record(const StateChange& change) {
    std::string error;
    UpdateState(change, &error, LockWait::UntilTaken);
    if (!error.empty())
        std::fprintf(stderr, "rizconfig: note: not recorded in %s: %s\n", StatePath().c_str(),
                     error.c_str());
}

void RecordHeartbeatNow() {
    const StateTime now = Now();
    const double uptime = CurrentUptime();
    // Whether the boot's first heartbeat came from a source started with the boot is asked of
    // systemd once a boot, before the record's lock is taken.
    const State before = LoadState().state;
    const BootRecord* boot = FindCurrentBoot(before);
    // The && keeps systemd from being asked once this boot has its first heartbeat on record.
    const bool fromBoot =
        (!boot || !boot->firstHeartbeatUptime) && HeartbeatSourceStartedWithBoot();
    UpdateState([&](State& state) { return RecordHeartbeat(state, now, uptime, fromBoot); });
}

std::optional<HoldRecord> HeldNow() {
    return HoldAt(LoadState().state, Now());
}

// RunHold cuts the first eleven characters, "held until ", off this text to print the time alone,
// so a change of these words must change that number too.
std::string HeldUntilText(const HoldRecord& hold) {
    const bool today = DayAndTime(hold.until).substr(0, 10) == DayAndTime(Now()).substr(0, 10);
    return "held until " + (today ? ClockTime(hold.until) : DayAndTime(hold.until));
}

void TellHeld(const HoldRecord& hold) {
    std::fprintf(stderr,
                 "rizconfig: no heartbeat sent: the device is %s (rizconfig hold; "
                 "'rizconfig hold --end' arms it again now)\n",
                 HeldUntilText(hold).c_str());
}

void CancelHoldTimer() {
    // Not its service: that may be the very run that ends the hold.
    RunFixedCommand({"systemctl", "stop", "rizconfig-hold.timer"});
}

void EndHoldByStart(const std::string& device) {
    const std::optional<HoldRecord> hold = HeldNow();
    if (hold && !HoldsDevice(*hold, device)) return;  // another board's hold lasts
    // The device is compared again inside the change, because another run may have replaced the
    // hold since HeldNow read it. It also runs when no hold lasts, which clears one of this device
    // still left in the record.
    Record([&device](State& state) {
        if (!state.hold || !HoldsDevice(*state.hold, device)) return false;
        state.hold.reset();
        return true;
    });
    if (!hold) return;
    // A hold kept by a feeder has no timer: RunHold cancels an earlier one when it picks the
    // feeder.
    if (hold->keeper == kHoldKeptByTimer) CancelHoldTimer();
    std::fprintf(stderr, "rizconfig: note: the hold (%s) ends: the device is started\n",
                 HeldUntilText(*hold).c_str());
}

SettingsRecord SettingsRecordOf(int waiting, int reset, int startMode, int delay) {
    return SettingsRecord{waiting, reset, startMode, delay, Now()};
}
