// The feeder's file writes, on a thread of their own: each is flushed to the disk (fsync), and
// a disk that takes seconds to flush must not hold the loop that sends the heartbeats. Changes
// to the state record are made in the order given; the metrics file is written with the latest
// text given (one still waiting is replaced). Until a change is on the disk, Record shows the
// record with it made, so the loop decides on what it has asked for. Ending waits until every
// change is written: none is lost.
//
//   Change          a change of the record, to make after those given before; it waits for the
//                   record's lock as long as it takes (off the heartbeats' path, and a change
//                   of the owner's wish must not be lost)
//   WriteMetrics    the metrics file's new text
//   Record          the record as it is on the disk, with the changes still waiting made
//   TakeTrouble     what failed since the last call (one line each), for the loop to log
//   MetricsFailing  whether the last write of the metrics file failed, with why
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "record/state.h"

class DiskWriter {
public:
    DiskWriter();
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    void Change(StateChange change);
    void WriteMetrics(std::string path, std::string text);
    State Record() const;
    std::vector<std::string> TakeTrouble();
    std::optional<std::string> MetricsFailing() const;

private:
    void Work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<StateChange> changes_;                             // the first is being written
    std::optional<std::pair<std::string, std::string>> metrics_;  // path, text
    std::optional<std::string> metricsError_;
    std::vector<std::string> trouble_;
    bool ending_ = false;
    std::thread thread_;
};
