#include "sim/sim_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace rizsim {

namespace {

using namespace std::chrono_literals;

// A CR may follow its LF in a later read; wait this long before taking the frame without it.
constexpr auto kCrGrace = 20ms;
// How often a lazy device takes what the tool sent off the line.
constexpr auto kLazyReadEvery = 500ms;
constexpr auto kSlowByteInterval = 10ms;
// What the device keeps for a tool that does not read; more is dropped, as a UART would.
constexpr std::size_t kOutputLimit = 64 * 1024;
constexpr std::string_view kFloodLine = "~FLOOD~0123456789\n\r";
constexpr std::size_t kFloodChunk = 4096;

int millisecondsUntil(std::chrono::steady_clock::time_point when,
                      std::chrono::steady_clock::time_point now) {
    if (when <= now) {
        return 0;
    }
    // Round up: waking early would only mean another turn with nothing due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

SimDevice::SimDevice(Settings initial) : model_(initial) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    thread_ = std::thread(&SimDevice::run, this);
}

SimDevice::~SimDevice() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    unplugLocked();
    ::close(wakeFd_);
}

bool SimDevice::plug(const std::string& dir, int comNumber) {
    bool plugged = false;
    runOnDeviceThread([&] {
        unplugLocked();
        plugged = plugLocked(dir + "/COM" + std::to_string(comNumber));
    });
    return plugged;
}

void SimDevice::unplug() {
    runOnDeviceThread([&] { unplugLocked(); });
}

bool SimDevice::replug() {
    bool plugged = false;
    runOnDeviceThread([&] {
        unplugLocked();
        plugged = !link_.empty() && plugLocked(link_);
    });
    return plugged;
}

void SimDevice::setFault(Fault f) {
    std::lock_guard lock(mutex_);
    if (fault_ == Fault::Flood && f != Fault::Flood) {
        output_.clear();  // the flood ends now, not after what is queued of it
    }
    fault_ = f;
    model_.setIgnoreSettings(f == Fault::IgnoreSettings);
    nextSlowByte_ = Clock::now();
    applyFlowLocked();
    wake();
}

void SimDevice::setConfigReply(std::optional<std::string> raw) {
    std::lock_guard lock(mutex_);
    overrides_.config = std::move(raw);
}

void SimDevice::setCycleReply(std::optional<std::string> raw) {
    std::lock_guard lock(mutex_);
    overrides_.cycle = std::move(raw);
}

void SimDevice::send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (pty_.master >= 0 && output_.size() < kOutputLimit) {
        output_ += bytes;
        wake();
    }
}

void SimDevice::setTimeScale(double factor) {
    std::lock_guard lock(mutex_);
    model_.setTimeScale(factor, Clock::now());
    wake();
}

void SimDevice::setInitSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    model_.setInitSeconds(seconds);
}

void SimDevice::setCycleState(int state) {
    std::lock_guard lock(mutex_);
    model_.forceState(state, Clock::now());
    noteStateChangesLocked();
    wake();
}

void SimDevice::setObserver(Observer observer) {
    // Swapped on the device's thread between two turns, so no call to the old observer is
    // still under way when this returns.
    runOnDeviceThread([&] { observer_ = std::move(observer); });
}

std::vector<ReceivedFrame> SimDevice::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::string SimDevice::receivedBytes() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool SimDevice::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return framesArrived_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

void SimDevice::clearLog() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    received_.clear();
}

Settings SimDevice::settings() const {
    std::lock_guard lock(mutex_);
    return model_.settings();
}

int SimDevice::cycleState() const {
    std::lock_guard lock(mutex_);
    return model_.state();
}

bool SimDevice::plugged() const {
    std::lock_guard lock(mutex_);
    return pty_.master >= 0;
}

std::string SimDevice::slavePath() const {
    std::lock_guard lock(mutex_);
    return pty_.slavePath;
}

std::string SimDevice::linkPath() const {
    std::lock_guard lock(mutex_);
    return link_;
}

// Descriptors change only on the device's thread, so the thread may poll and read them
// without the lock while every other thread reads them under it.
void SimDevice::runOnDeviceThread(const std::function<void()>& task) {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();  // called back from an observer
        return;
    }
    tasks_.push_back(task);
    const unsigned long ticket = ++tasksQueued_;
    wake();
    tasksDone_.wait(lock, [&] { return tasksRun_ >= ticket; });
}

bool SimDevice::plugLocked(const std::string& link) {
    std::optional<PtyPair> pty = OpenPtyPair();
    if (!pty) {
        return false;
    }
    if (!PlaceLink(pty->slavePath, link)) {
        ClosePtyPair(*pty);
        return false;
    }
    pty_ = std::move(*pty);
    link_ = link;
    masterHungUp_ = false;
    output_.clear();
    splitter_.reset();
    applyFlowLocked();
    model_.powerUp(Clock::now());
    noteStateChangesLocked();
    return true;
}

void SimDevice::unplugLocked() {
    if (pty_.master < 0) {
        return;
    }
    RemoveLink(link_, pty_.slavePath);
    ClosePtyPair(pty_);
    output_.clear();
    splitter_.reset();
}

void SimDevice::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void SimDevice::applyFlowLocked() {
    // Stopping the slave's output is what a full line looks like from the tool's side: its
    // writes go nowhere, and a non-blocking write answers EAGAIN.
    if (pty_.slave >= 0) {
        ::tcflow(pty_.slave, fault_ == Fault::HoldWrites ? TCOOFF : TCOON);
    }
}

void SimDevice::run() {
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        int timeout = -1;
        std::vector<Event> events;
        Observer observer;
        {
            std::unique_lock lock(mutex_);
            while (!tasks_.empty()) {
                for (const auto& task : std::exchange(tasks_, {})) {
                    task();
                    ++tasksRun_;
                }
            }
            tasksDone_.notify_all();
            if (stopping_) {
                return;
            }
            const Clock::time_point now = Clock::now();
            stepLocked(now);
            timeout = pollTimeoutLocked(now);
            if (pty_.master >= 0 && !masterHungUp_) {
                // A flood refills its output on the next turn, once the line has room again.
                const bool wantsOut =
                    fault_ == Fault::Flood || (!output_.empty() && fault_ != Fault::Slow);
                // A lazy device leaves the tool's bytes in the line until its next read.
                const bool wantsIn = fault_ != Fault::Lazy || now >= nextLazyRead_;
                if (!wantsIn) {
                    const auto until =
                        std::chrono::ceil<std::chrono::milliseconds>(nextLazyRead_ - now);
                    const int wait = static_cast<int>(until.count());
                    timeout = timeout < 0 ? wait : std::min(timeout, wait);
                }
                fds[1] = {pty_.master,
                          static_cast<short>((wantsIn ? POLLIN : 0) | (wantsOut ? POLLOUT : 0)), 0};
                count = 2;
            }
            events = std::exchange(events_, {});
            observer = observer_;
        }
        for (const Event& event : events) {
            if (const auto* frame = std::get_if<ReceivedFrame>(&event)) {
                if (observer.onFrame) {
                    observer.onFrame(*frame);
                }
            } else if (observer.onState) {
                observer.onState(std::get<int>(event));
            }
        }
        if (::poll(fds, count, timeout) < 0) {
            continue;  // EINTR; the next turn works out the time again
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            readMaster();
        }
    }
}

void SimDevice::stepLocked(Clock::time_point now) {
    if (pty_.master < 0) {
        return;  // unpowered: no cycle, no output
    }
    model_.advance(now);
    noteStateChangesLocked();
    if (splitter_.waitingForCr() && now >= crDeadline_) {
        if (std::optional<std::string> frame = splitter_.flush()) {
            takeFramesLocked({std::move(*frame)}, now);
        }
    }
    if (fault_ == Fault::Flood && output_.empty()) {
        while (output_.size() < kFloodChunk) {
            output_ += kFloodLine;
        }
    }
    writeOutputLocked(now);
}

void SimDevice::writeOutputLocked(Clock::time_point now) {
    if (output_.empty() || masterHungUp_) {
        return;
    }
    std::size_t chunk = output_.size();
    if (fault_ == Fault::Slow) {
        if (now < nextSlowByte_) {
            return;
        }
        chunk = 1;
    }
    const ssize_t n = ::write(pty_.master, output_.data(), chunk);
    if (n > 0) {
        output_.erase(0, static_cast<std::size_t>(n));
        nextSlowByte_ = now + kSlowByteInterval;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        output_.clear();  // the line is gone; do not spin on it
    }
}

int SimDevice::pollTimeoutLocked(Clock::time_point now) const {
    if (pty_.master < 0) {
        return -1;
    }
    std::optional<Clock::time_point> due = model_.nextDeadline();
    auto consider = [&](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    if (splitter_.waitingForCr()) {
        consider(crDeadline_);
    }
    if (fault_ == Fault::Slow && !output_.empty()) {
        consider(nextSlowByte_);
    }
    return due ? millisecondsUntil(*due, now) : -1;
}

void SimDevice::readMaster() {
    char buffer[4096];
    const ssize_t n = ::read(pty_.master, buffer, sizeof buffer);
    const int error = errno;
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (fault_ == Fault::Lazy) nextLazyRead_ = now + kLazyReadEvery;
    if (n > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        received_ += bytes;
        takeFramesLocked(splitter_.feed(bytes), now);
        if (splitter_.waitingForCr()) {
            crDeadline_ = now + kCrGrace;
        }
    } else if (n == 0 || (error != EAGAIN && error != EINTR)) {
        // Cannot happen while the device holds its own slave open; if it does, stop
        // watching the master rather than wake on it forever.
        masterHungUp_ = true;
    }
}

void SimDevice::takeFramesLocked(std::vector<std::string> frames, Clock::time_point now) {
    if (frames.empty()) {
        return;
    }
    for (std::string& bytes : frames) {
        const FrameKind kind = model_.handleFrame(bytes, now);
        const std::string reply = ReplyTo(kind, model_, fault_, overrides_);
        if (output_.size() + reply.size() <= kOutputLimit) {
            output_ += reply;
        }
        frames_.push_back({now, std::move(bytes), kind});
        if (observer_.onFrame || observer_.onState) {
            events_.emplace_back(frames_.back());
        }
        noteStateChangesLocked();
    }
    framesArrived_.notify_all();
}

void SimDevice::noteStateChangesLocked() {
    for (int state : model_.takeChanges()) {
        if (observer_.onFrame || observer_.onState) {
            events_.emplace_back(state);
        }
    }
}

}  // namespace rizsim
