// A simulated watchdog on a pseudo-terminal, for tests (in-process) and for rizsim (as a
// program). Plugging it links the pseudo-terminal's slave as DIR/COM<n>, where the tool's
// --ports DIR finds it; a thread of its own then plays the device: it cuts received bytes
// into frames, logs them, answers the queries and runs the cycle (see watchdog_model.h).
//
//   plug / unplug / replug   the USB cable: a new pseudo-terminal each time; unplugging hangs
//                            up the tool's descriptor and removes the link
//   setFault, set*Reply      misbehave on purpose (see device_replies.h)
//   send                     bytes towards the tool that it did not ask for
//   frames, receivedBytes    what the tool sent, for tests to check
//   setObserver              hear of frames and state changes as they happen (rizsim's log)
//
// Every member is safe to call from any thread. Observer calls come on the device's thread,
// outside its lock, so they may call back into the device; once setObserver returns, the
// observer it replaced is no longer called.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "sim/device_replies.h"
#include "sim/frame_splitter.h"
#include "sim/pty_pair.h"
#include "sim/watchdog_model.h"

namespace rizsim {

struct ReceivedFrame {
    std::chrono::steady_clock::time_point at;
    std::string bytes;
    // What the device made of it. Rejected: no frame it knows, as when another write cut into
    // a frame ("C" "$WD" "?\n\r") or garbage came; tests check that every frame came whole.
    FrameKind kind = FrameKind::Rejected;
};

struct Observer {
    std::function<void(const ReceivedFrame&)> onFrame;
    std::function<void(int state)> onState;
};

class SimDevice {
public:
    explicit SimDevice(Settings initial = {});
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    bool plug(const std::string& dir, int comNumber);
    void unplug();
    bool replug();

    void setFault(Fault f);
    void setConfigReply(std::optional<std::string> raw);
    void setCycleReply(std::optional<std::string> raw);
    void send(const std::string& bytes);
    void setTimeScale(double factor);
    // Seconds spent initializing after power-up, before the time scale; 1 by default.
    void setInitSeconds(double seconds);
    // Puts the cycle in a state at once, e.g. 5 ("Suspend / Prog."), which it never enters
    // by itself.
    void setCycleState(int state);
    void setObserver(Observer observer);

    std::vector<ReceivedFrame> frames() const;
    std::string receivedBytes() const;
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearLog();

    Settings settings() const;
    int cycleState() const;
    bool plugged() const;
    std::string slavePath() const;
    std::string linkPath() const;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void runOnDeviceThread(const std::function<void()>& task);
    bool plugLocked(const std::string& link);
    void unplugLocked();
    void wake() const;
    void applyFlowLocked();

    // Steps of one turn of the device's loop; all with mutex_ held.
    void stepLocked(Clock::time_point now);
    void writeOutputLocked(Clock::time_point now);
    int pollTimeoutLocked(Clock::time_point now) const;
    void takeFramesLocked(std::vector<std::string> frames, Clock::time_point now);
    void noteStateChangesLocked();
    void readMaster();

    mutable std::mutex mutex_;
    mutable std::condition_variable framesArrived_;
    std::condition_variable tasksDone_;

    WatchdogModel model_;
    FrameSplitter splitter_;
    Fault fault_ = Fault::None;
    ReplyOverrides overrides_;
    Observer observer_;

    PtyPair pty_;
    std::string link_;
    bool masterHungUp_ = false;
    std::string output_;
    Clock::time_point nextSlowByte_{};
    Clock::time_point crDeadline_{};
    Clock::time_point nextLazyRead_{};
    bool outputBlocked_ = false;

    std::vector<ReceivedFrame> frames_;
    std::string received_;
    // For the observer, in the order they happened: a frame, or a state entered.
    using Event = std::variant<ReceivedFrame, int>;
    std::vector<Event> events_;

    std::vector<std::function<void()>> tasks_;
    unsigned long tasksQueued_ = 0;
    unsigned long tasksRun_ = 0;
    bool stopping_ = false;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace rizsim
