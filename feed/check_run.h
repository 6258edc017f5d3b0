// One run of a check, or of a repair, from its start to its outcome, whatever its kind: the
// kinds that read at once are done when started; the built-in ones that may block are asked of
// the check's helper (check_helper.h), made at its first run and kept; programs are a child.
// The loop watches the helper or the child (its output and its end) until the run's outcome
// comes or its timeout does.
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

#include "feed/check_helper.h"
#include "feed/child_process.h"
#include "feed/feed_config.h"

class CheckRun {
public:
    using Clock = std::chrono::steady_clock;

    // `helper`: the check's own, kept between its runs; made here when there is none.
    static std::unique_ptr<CheckRun> StartCheck(const CheckConfig& check,
                                                std::unique_ptr<CheckHelper>& helper);
    // The repair sees RIZCONFIG_CHECK (the name) and RIZCONFIG_REASON (one line).
    static std::unique_ptr<CheckRun> StartRepair(const CheckConfig& check,
                                                 const std::string& reason);

    bool Done() const { return outcome_.has_value(); }
    const ChildOutcome& outcome() const { return *outcome_; }
    Clock::time_point started() const { return started_; }
    Clock::time_point deadline() const { return deadline_; }

    // The descriptors to watch while not done: output (-1 once at its end), end.
    int OutputDescriptor() const;
    int EndDescriptor() const;
    void Serve();
    void TimeOut();

private:
    enum class Reading { Program, Unit, InLoop, Helper };
    CheckRun(const CheckConfig& check, Reading reading);
    void StartProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment);

    CheckConfig check_;  // a copy: the file may be read again while it runs
    Reading reading_;
    Clock::time_point started_, deadline_;
    std::unique_ptr<Child> child_;
    std::unique_ptr<CheckHelper>* helper_ = nullptr;  // the check's slot, while asked
    bool outputOpen_ = true;
    std::optional<ChildOutcome> outcome_;
};
