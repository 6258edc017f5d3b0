/*
 * Carries one run of a check, or of its repair, from its start to a single outcome. A run either
 * starts a program, asks the check's helper, or has its outcome before it is returned. While it is
 * under way, its descriptors tell the caller when to call Serve, which sets the outcome once the
 * program has ended or the helper has answered; TimeOut sets a failing one instead. Both leave a
 * finished run alone, so the first outcome stands.
 */
#include "feed/check_run.h"

#include <algorithm>

#include "feed/check_kinds.h"
#include "feed/feed_log.h"

// The deadline is computed from started_, so started_ must stay declared before deadline_ in the
// class.
CheckRun::CheckRun(const CheckConfig& check, Reading reading)
    : check_(check),
      reading_(reading),
      started_(Clock::now()),
      deadline_(started_ + check.timeout) {}

void CheckRun::StartProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment) {
    std::string error;
    child_ = Child::Spawn(argv, environment, error);
    // A program that cannot be started fails the run at once, with no child to wait for.
    if (!child_) outcome_ = ChildOutcome{false, error};
}

std::unique_ptr<CheckRun> CheckRun::StartCheck(const CheckConfig& check,
                                               std::unique_ptr<CheckHelper>& helper) {
    const auto helped = [&check, &helper](ChildOutcome (*work)(const CheckConfig&)) {
        std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Helper));
        // A helper that has gone (it crashed, or was killed) is replaced; one that cannot be
        // asked is too, once.
        if (helper && helper->Ended()) helper.reset();
        // The first attempt may meet a kept helper that no longer takes requests; it is dropped,
        // and the second attempt starts a fresh one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            if (!helper) {
                // The closure holds its own copy of the check, because the helper may outlast this
                // call.
                helper = CheckHelper::Start([check, work] { return work(check); }, error);
                if (!helper) {
                    run->outcome_ = ChildOutcome{false, error};
                    return run;
                }
            }
            if (helper->Ask()) {
                // The run points at the caller's slot, not at the helper itself, so the slot must
                // outlive the run.
                run->helper_ = &helper;
                return run;
            }
            helper.reset();
        }
        run->outcome_ = ChildOutcome{false, "its helper could not be asked"};
        return run;
    };
    switch (check.kind) {
        case CheckKind::Command: {
            std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Program));
            const ProgramRun program = CommandCheckProgram(check);
            run->StartProgram(program.argv, program.environment);
            return run;
        }
        case CheckKind::Unit: {
            std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Unit));
            const ProgramRun program = UnitCheckProgram(check);
            if (program.argv.empty())
                run->outcome_ = ChildOutcome{false, program.error};
            else
                run->StartProgram(program.argv, program.environment);
            return run;
        }
        case CheckKind::Load:
        case CheckKind::Memory: {
            std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::InLoop));
            run->outcome_ = check.kind == CheckKind::Load ? CheckLoad(check) : CheckMemory(check);
            return run;
        }
        case CheckKind::FileAge:
            return helped(CheckFileAge);
        case CheckKind::Process:
            return helped(CheckProcess);
        case CheckKind::Tcp:
            return helped(CheckTcp);
        case CheckKind::Disk:
            return helped(CheckDisk);
        case CheckKind::Service:
            return helped(CheckService);
        case CheckKind::Temperature:
            break;
    }
    return helped(CheckTemperature);
}

std::unique_ptr<CheckRun> CheckRun::StartRepair(const CheckConfig& check,
                                                const std::string& reason) {
    std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Program));
    std::string line = reason;
    // The reason goes to the repair program as a single line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    run->StartProgram(check.repair, CleanEnvironment({"RIZCONFIG_CHECK=" + check.name,
                                                      "RIZCONFIG_REASON=" + line}));
    return run;
}

int CheckRun::OutputDescriptor() const {
    // The slot is empty after TimeOut has reset the helper; -1 then means there is nothing to
    // watch.
    if (helper_) return *helper_ ? (*helper_)->OutputDescriptor() : -1;
    return outputOpen_ && child_ ? child_->OutputDescriptor() : -1;
}

int CheckRun::EndDescriptor() const {
    if (helper_) return *helper_ ? (*helper_)->EndDescriptor() : -1;
    return child_ ? child_->EndDescriptor() : -1;
}

void CheckRun::Serve() {
    if (Done()) return;
    if (helper_) {
        // While the helper has no whole answer this stays empty, and the run goes on.
        if (*helper_) outcome_ = (*helper_)->Serve();
        return;
    }
    if (!child_) return;
    if (outputOpen_) outputOpen_ = child_->ReadOutput();
    if (!child_->Finished()) return;
    switch (reading_) {
        case Reading::Program:
            outcome_ = ProgramOutcome(*child_);
            break;
        case Reading::Unit:
            outcome_ = UnitOutcome(check_, *child_);
            break;
        // Runs of these two kinds have no child of their own, so they returned above.
        case Reading::InLoop:
        case Reading::Helper:
            break;
    }
}

void CheckRun::TimeOut() {
    if (Done()) return;
    if (child_) {
        // Takes in what the program has written so far, so that its last line can be quoted below.
        child_->ReadOutput();
        child_->KillGroup();
    }
    std::string line = "no answer within " + SecondsText(check_.timeout) + ": killed";
    if (child_ && !child_->LastLine().empty()) line += " (it said: " + child_->LastLine() + ")";
    outcome_ = ChildOutcome{false, line};
    // The child is reaped now if it has died, or later (ReapOrphans); a helper that did not
    // answer goes the same way, and the next run makes a new one.
    child_.reset();
    if (helper_) helper_->reset();
}
