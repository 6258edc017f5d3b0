/*
 * Starts every configured check at once and drives them all from the caller's loop until each is
 * done or past its deadline. The loop's callbacks serve a run when one of its descriptors is
 * ready; the waiting loop handles the timeouts and notices when none is left. Then the outcomes
 * are printed and folded into one exit status.
 */
#include "feed/once.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "exit_statuses.h"
#include "feed/check_run.h"
#include "operations/device_session.h"

namespace {

void Unwatch(HolderLoop& loop, int fd) {
    if (fd >= 0) loop.Unwatch(fd);
}

void PrintTable(const FeedConfig& config, const std::vector<std::unique_ptr<CheckRun>>& runs) {
    // The lengths of the headings CHECK and TYPE, so that short names still line up under them.
    std::size_t nameWidth = 5, kindWidth = 4;
    for (const CheckConfig& check : config.checks) {
        nameWidth = std::max(nameWidth, check.name.size());
        kindWidth = std::max(kindWidth, std::string(CheckKindName(check.kind)).size());
    }
    const int n = static_cast<int>(nameWidth), k = static_cast<int>(kindWidth);
    std::printf("%-*s  %-*s  %-6s  %s\n", n, "CHECK", k, "TYPE", "RESULT", "DETAIL");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const CheckConfig& check = config.checks[i];
        const ChildOutcome& outcome = runs[i]->outcome();
        std::printf("%-*s  %-*s  %-6s  %s\n", n, check.name.c_str(), k, CheckKindName(check.kind),
                    outcome.healthy ? "ok" : "FAILED", outcome.line.c_str());
    }
}

}  // namespace

int RunChecksOnce(const FeedConfig& config, HolderLoop& loop) {
    // Each check's helper, for the kinds that have one: made for its one run.
    std::vector<std::unique_ptr<CheckHelper>> helpers(config.checks.size());
    // Declared after the helpers, so the runs are destroyed before the helpers they were started
    // with.
    std::vector<std::unique_ptr<CheckRun>> runs;
    for (std::size_t i = 0; i < config.checks.size(); ++i)
        runs.push_back(CheckRun::StartCheck(config.checks[i], helpers[i]));
    const auto serve = [&loop](CheckRun& run) {
        // Noted before Serve, after which the run may no longer give this number, though the loop
        // still watches it.
        const int output = run.OutputDescriptor();
        run.Serve();
        if (output >= 0 && run.OutputDescriptor() < 0) loop.Unwatch(output);
        if (run.Done()) {
            Unwatch(loop, run.OutputDescriptor());
            Unwatch(loop, run.EndDescriptor());
        }
        // Wakes the wait below, so that it counts the unfinished runs and their nearest deadline
        // afresh.
        loop.Interrupt();
    };
    for (auto& run : runs) {
        if (run->Done()) continue;
        CheckRun* r = run.get();
        for (const int fd : {run->OutputDescriptor(), run->EndDescriptor()})
            loop.Watch(fd, [r, &serve] { serve(*r); });
    }
    for (;;) {
        auto deadline = CheckRun::Clock::time_point::max();
        for (const auto& run : runs) {
            if (!run->Done()) deadline = std::min(deadline, run->deadline());
        }
        // No unfinished run lowered the deadline: all are done, or there were no checks.
        if (deadline == CheckRun::Clock::time_point::max()) break;
        if (!loop.IdleUntil(deadline)) {
            // The callbacks point to this function's locals, so none may stay in the loop after
            // the return.
            for (auto& run : runs) {
                Unwatch(loop, run->OutputDescriptor());
                Unwatch(loop, run->EndDescriptor());
            }
            return kEndedBySignal;
        }
        const auto now = CheckRun::Clock::now();
        for (auto& run : runs) {
            if (run->Done() || now < run->deadline()) continue;
            // Unwatched while the run still gives its descriptors; TimeOut must leave it Done, or
            // the wait would never end.
            Unwatch(loop, run->OutputDescriptor());
            Unwatch(loop, run->EndDescriptor());
            run->TimeOut();
        }
    }
    ReapOrphans();
    PrintTable(config, runs);
    // With no checks this is true, and the status is kExitDone.
    const bool allPassed = std::all_of(runs.begin(), runs.end(),
                                       [](const auto& run) { return run->outcome().healthy; });
    return allPassed ? kExitDone : kExitCheckFailed;
}
