// One run of a check, or of a repair, from its start to its outcome, whatever its kind: the
// kinds that read at once are done when started; the others are a child that the loop watches
// (its output and its end) until it ends or its timeout comes.
//
//   StartCheck / StartRepair   start one run; a run that could not start is done, failing
//   Descriptors                what to watch while it runs (output, end)
//   Serve                      a descriptor was ready: take the output; done once it ended
//   TimeOut                    the timeout came: its group is killed and it fails
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feed/child_process.h"
#include "feed/feed_config.h"

class CheckRun {
public:
    using Clock = std::chrono::steady_clock;

    static std::unique_ptr<CheckRun> StartCheck(const CheckConfig& check);
    // The repair sees RIZCONFIG_CHECK (the name) and RIZCONFIG_REASON (one line).
    static std::unique_ptr<CheckRun> StartRepair(const CheckConfig& check,
                                                 const std::string& reason);

    bool Done() const { return outcome_.has_value(); }
    const ChildOutcome& outcome() const { return *outcome_; }
    Clock::time_point started() const { return started_; }
    Clock::time_point deadline() const { return deadline_; }

    // The descriptors to watch while not done: output (-1 once at its end), end.
    int OutputDescriptor() const { return outputOpen_ && child_ ? child_->OutputDescriptor() : -1; }
    int EndDescriptor() const { return child_ ? child_->EndDescriptor() : -1; }
    void Serve();
    void TimeOut();

private:
    enum class Reading { Program, Unit, Forked };
    CheckRun(const CheckConfig& check, Reading reading);
    void StartProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment);

    CheckConfig check_;  // a copy: the file may be read again while it runs
    Reading reading_;
    Clock::time_point started_, deadline_;
    std::unique_ptr<Child> child_;
    bool outputOpen_ = true;
    std::optional<ChildOutcome> outcome_;
};
