// A built-in check's helper: a forked copy of the feeder, made once for the check and kept,
// that runs the check each time it is asked and answers with its outcome. A check that reads
// a file system or the network may block (a stat on a hung mount, a name to resolve), and one
// may crash: either way only its helper is lost, never the loop. A helper that does not answer
// within the check's timeout is killed, and the next run makes a new one. Forking once instead
// of once a run spares the feeder the copy of its page tables and the faults that follow it.
//
//   Start       fork the helper; it waits for requests on its standard input
//   Ask         one run of the check
//   Serve       a descriptor was ready: the run's outcome once its answer is whole, or once
//               the helper has ended (how it ended); nothing while it runs
//   Ended       the helper has gone: the next run needs a new one
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feed/child_process.h"

class CheckHelper {
public:
    static std::unique_ptr<CheckHelper> Start(const std::function<ChildOutcome()>& check,
                                              std::string& error);
    ~CheckHelper();
    CheckHelper(const CheckHelper&) = delete;
    CheckHelper& operator=(const CheckHelper&) = delete;

    bool Ask();
    std::optional<ChildOutcome> Serve();
    bool Ended() const { return ended_; }

    // -1 once the output is at its end (the helper is ending): watched, it would spin the loop.
    int OutputDescriptor() const { return outputOpen_ ? child_->OutputDescriptor() : -1; }
    int EndDescriptor() const { return child_->EndDescriptor(); }

private:
    CheckHelper(std::unique_ptr<Child> child, int requests);

    std::unique_ptr<Child> child_;
    int requests_;
    std::string answer_;  // an answer not yet whole
    bool outputOpen_ = true;
    bool ended_ = false;
};
