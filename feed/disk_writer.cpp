/*
 * Hands file writes from the calling threads to one worker through a queue of changes and a single
 * slot for the metrics, all under one mutex. The worker releases the mutex while it writes, so
 * Change and WriteMetrics never wait for a flush; failures are kept for the caller to collect.
 */
#include "feed/disk_writer.h"

#include <utility>

#include "feed/background_thread.h"
#include "operations/atomic_file.h"

// thread_ is declared last in the class, so the mutex, the queue and the flags exist before Work
// can touch them.
DiskWriter::DiskWriter() : thread_(StartBackgroundThread([this] { Work(); })) {}

DiskWriter::~DiskWriter() {
    {
        // Set under the lock, so that the worker cannot miss the wake between testing its
        // condition and going to sleep.
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DiskWriter::Change(StateChange change) {
    {
        const std::lock_guard lock(mutex_);
        changes_.push_back(std::move(change));
    }
    wake_.notify_one();
}

void DiskWriter::WriteMetrics(std::string path, std::string text) {
    {
        const std::lock_guard lock(mutex_);
        metrics_.emplace(std::move(path), std::move(text));
    }
    wake_.notify_one();
}

State DiskWriter::Record() const {
    // Held over both the load and the replay: otherwise a change could be written and popped
    // between them and show up in neither.
    const std::lock_guard lock(mutex_);
    // A change being written may be on the disk already and is made once more here; the
    // record's changes ask for a state (stopped, armed, a hold ended), so twice is as once.
    State state = LoadState().state;
    for (const StateChange& change : changes_)
        change(state);
    return state;
}

std::vector<std::string> DiskWriter::TakeTrouble() {
    const std::lock_guard lock(mutex_);
    return std::exchange(trouble_, {});
}

std::optional<std::string> DiskWriter::MetricsFailing() const {
    const std::lock_guard lock(mutex_);
    return metricsError_;
}

void DiskWriter::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !changes_.empty() || metrics_; });
        if (!changes_.empty()) {
            // Copied and left at the front while it is written, so that Record still counts it.
            // Only this thread pops, so the front is the same change afterwards.
            const StateChange change = changes_.front();
            lock.unlock();
            std::string error;
            UpdateState(change, &error, LockWait::UntilTaken);
            lock.lock();
            changes_.pop_front();
            if (!error.empty()) trouble_.push_back("the state record was not written: " + error);
        } else if (metrics_) {
            // Emptied before the write, so that a text given meanwhile fills the slot anew and is
            // written next.
            const auto [path, text] = std::move(*metrics_);
            metrics_.reset();
            lock.unlock();
            std::string error;
            const bool written = WriteFileAtomically(path, text, error);
            lock.lock();
            if (written)
                metricsError_.reset();
            else
                metricsError_ = error;
        } else {
            return;  // ending, and all is written
        }
    }
}
