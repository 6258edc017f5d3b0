/*
 * Runs the cycle as a state machine with at most one pending deadline. Frames, elapsed time and
 * forced states all go through enter(), which records the change and arms the deadline of the
 * state entered. handleFrame() does not look at the deadline, so a caller that wants overdue
 * changes to count first must call advance() before it. Nothing here locks, so callers must
 * serialize their calls.
 */
#include "sim/watchdog_model.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace rizsim {

namespace {

// Times are sent as one byte by the tool; mode is 1 or 2.
constexpr int kMaxSeconds = 255;

std::string_view withoutLineEnds(std::string_view frame) {
    // A CR left over from an earlier, split frame may lead; LF and CR close the frame.
    while (!frame.empty() && (frame.front() == '\r' || frame.front() == '\n')) {
        frame.remove_prefix(1);
    }
    while (!frame.empty() && (frame.back() == '\r' || frame.back() == '\n')) {
        frame.remove_suffix(1);
    }
    return frame;
}

// Three characters at most, so the value cannot overflow. from_chars stops at the first character
// that does not fit, so "12x" is caught by comparing the end pointer.
std::optional<int> decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 3) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// No deadline is set yet: the model stays in its first state until powerUp() or forceState().
WatchdogModel::WatchdogModel(Settings initial) : settings_(initial) {}

void WatchdogModel::powerUp(Clock::time_point now) {
    enter(kInitializing, now, true);
}

FrameKind WatchdogModel::handleFrame(std::string_view frame, Clock::time_point now) {
    // Compared before line ends are stripped: a heartbeat has none, and "$WD" followed by CR ends
    // up rejected.
    if (frame == "$WD") {
        if (state_ == kWaitingForAlive) {
            enter(kWaitingForAlive, now);  // every heartbeat restarts the waiting time
        } else if (state_ == kWaitingForStart && settings_.mode == 1) {
            // In mode 2 a heartbeat does not get here, and the start delay runs on.
            enter(kWaitingForAlive, now);
        }
        return FrameKind::Heartbeat;
    }
    const std::string_view body = withoutLineEnds(frame);
    if (body == "C?") {
        return FrameKind::ConfigQuery;
    }
    if (body == "M?") {
        return FrameKind::CycleQuery;
    }
    if (body == "ST") {
        // In any other state the start is acknowledged without effect, so repeating it does not
        // extend the waiting time.
        if (state_ == kWaitingForStart) {
            enter(kWaitingForAlive, now);
        }
        return FrameKind::Accepted;
    }
    if (body == "SP") {
        // Initialization is left to finish, and a start delay already running is not restarted.
        if (state_ != kInitializing && state_ != kWaitingForStart) {
            enter(kWaitingForStart, now);
        }
        return FrameKind::Accepted;
    }
    if (body.size() >= 2 && applySetting(body.front(), body.substr(1), now)) {
        return FrameKind::Accepted;
    }
    return FrameKind::Rejected;
}

bool WatchdogModel::applySetting(char letter, std::string_view digits, Clock::time_point now) {
    const std::optional<int> value = decimal(digits);
    if (!value) {
        return false;
    }
    const bool isTime = letter == 'W' || letter == 'R' || letter == 'D';
    if (isTime && (*value < 1 || *value > kMaxSeconds)) {
        return false;
    }
    // Comes after the range check, so "W0" is still rejected while "W60" is acknowledged but not
    // stored.
    if (ignoreSettings_) {
        return letter == 'W' || letter == 'R' || letter == 'D' || letter == 'M';
    }
    switch (letter) {
        case 'W':
            // A running period keeps its deadline; the new value counts from the next time the
            // state is entered.
            settings_.waiting = *value;
            return true;
        case 'R':
            settings_.reset = *value;
            return true;
        case 'D':
            settings_.delay = *value;
            break;
        case 'M':
            if (*value != 1 && *value != 2) {
                return false;
            }
            settings_.mode = *value;
            break;
        default:
            return false;
    }
    // A new mode or delay takes effect on a device that is already waiting for its start.
    if (state_ == kWaitingForStart) {
        armStartDelay(now);
    }
    return true;
}

void WatchdogModel::advance(Clock::time_point now) {
    // Several periods may have passed while nobody looked; each starts where the last ended.
    while (deadline_ && now >= *deadline_) {
        // With waiting 60, reset 5, initializing 1 and mode 1, a wait begun at 0 and looked at
        // only at 70 gives reset at 60, initializing at 65 and waiting for start at 66.
        const Clock::time_point at = *deadline_;
        switch (state_) {
            case kInitializing:
                enter(kWaitingForStart, at);
                break;
            case kWaitingForStart:
                enter(kWaitingForAlive, at);
                break;
            case kWaitingForAlive:
                enter(kResetOrPowerCut, at);
                break;
            case kResetOrPowerCut:
                enter(kInitializing, at);
                break;
            default:
                // Without this the loop would never end, as no state change moves the deadline.
                deadline_.reset();
                break;
        }
    }
}

std::vector<int> WatchdogModel::takeChanges() {
    return std::exchange(changes_, {});
}

void WatchdogModel::forceState(int state, Clock::time_point now) {
    // Out-of-range numbers go to the nearest state: 0 becomes 1, 9 becomes 5.
    enter(std::clamp(state, int{kInitializing}, int{kSuspendProg}), now, true);
}

void WatchdogModel::setTimeScale(double factor, Clock::time_point now) {
    // Written as a negation so that NaN is refused too.
    if (!(factor > 0.0)) {
        return;
    }
    if (deadline_ && *deadline_ > now) {
        // With 30 s left, going from scale 1 to 0.1 leaves 3 s. A deadline already due stays for
        // advance().
        const auto left = std::chrono::duration<double>(*deadline_ - now) * (factor / scale_);
        deadline_ = now + std::chrono::duration_cast<Clock::duration>(left);
    }
    scale_ = factor;
}

void WatchdogModel::enter(int state, Clock::time_point from, bool announce) {
    // A heartbeat that re-enters the same state renews its deadline without a log entry.
    if (announce || state != state_) {
        changes_.push_back(state);
    }
    state_ = state;
    switch (state) {
        case kInitializing:
            deadline_ = after(initSeconds_, from);
            break;
        case kWaitingForStart:
            armStartDelay(from);
            break;
        case kWaitingForAlive:
            deadline_ = after(settings_.waiting, from);
            break;
        case kResetOrPowerCut:
            deadline_ = after(settings_.reset, from);
            break;
        default:
            deadline_.reset();
            break;
    }
}

void WatchdogModel::armStartDelay(Clock::time_point from) {
    if (settings_.mode == 2) {
        deadline_ = after(settings_.delay, from);
    } else {
        // Mode 1 has no timed start: the state lasts until a frame or a forced change ends it.
        deadline_.reset();
    }
}

WatchdogModel::Clock::time_point WatchdogModel::after(double seconds,
                                                      Clock::time_point from) const {
    return from + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(seconds * scale_));
}

}  // namespace rizsim
