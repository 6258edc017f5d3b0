// The simulated watchdog's own behaviour, without any port: its settings, its cycle and what
// each received frame does to them. Time is handed in, so the cycle runs the same under any
// clock and tests of the device itself need no pseudo-terminal.
//
//   powerUp      back to "Initializing", as after plugging in
//   handleFrame  apply one received frame; says what kind it was so the device can answer
//   advance      run every state change whose time has come
//   nextDeadline when the cycle next changes on its own (none while it waits for a frame)
//   takeChanges  the states entered since the last call, in order (for the log)
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace rizsim {

// The device's settings, in seconds except mode (1: start after the first heartbeat,
// 2: start after the delay).
struct Settings {
    int waiting = 60, reset = 5, delay = 10, mode = 1;
};

// Cycle states as the device reports them.
enum CycleState : int {
    kInitializing = 1,
    kWaitingForStart = 2,
    kWaitingForAlive = 3,
    kResetOrPowerCut = 4,
    kSuspendProg = 5,
};

enum class FrameKind { ConfigQuery, CycleQuery, Accepted, Rejected, Heartbeat };

class WatchdogModel {
public:
    using Clock = std::chrono::steady_clock;

    explicit WatchdogModel(Settings initial);

    void powerUp(Clock::time_point now);
    FrameKind handleFrame(std::string_view frame, Clock::time_point now);
    void advance(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const { return deadline_; }
    std::vector<int> takeChanges();

    // Puts the cycle in a state directly, with that state's usual timing from now on.
    void forceState(int state, Clock::time_point now);
    // Seconds are multiplied by this; the part of a running period that is left is rescaled.
    void setTimeScale(double factor, Clock::time_point now);
    void setInitSeconds(double seconds) { initSeconds_ = seconds; }
    // Setting frames are taken (and acknowledged) but change nothing: a device whose values
    // do not take.
    void setIgnoreSettings(bool ignore) { ignoreSettings_ = ignore; }

    int state() const { return state_; }
    const Settings& settings() const { return settings_; }

private:
    // announce: log the state even when it is the one already held (power-up, forcing).
    void enter(int state, Clock::time_point from, bool announce = false);
    void armStartDelay(Clock::time_point from);
    Clock::time_point after(double seconds, Clock::time_point from) const;
    bool applySetting(char letter, std::string_view digits, Clock::time_point now);

    Settings settings_;
    int state_ = kInitializing;
    std::optional<Clock::time_point> deadline_;
    double scale_ = 1.0;
    double initSeconds_ = 1.0;
    bool ignoreSettings_ = false;
    std::vector<int> changes_;
};

}  // namespace rizsim
