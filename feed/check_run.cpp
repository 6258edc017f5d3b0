#include "feed/check_run.h"

#include <algorithm>

#include "feed/check_kinds.h"
#include "feed/feed_log.h"

CheckRun::CheckRun(const CheckConfig& check, Reading reading)
    : check_(check),
      reading_(reading),
      started_(Clock::now()),
      deadline_(started_ + check.timeout) {}

void CheckRun::StartProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment) {
    std::string error;
    child_ = Child::Spawn(argv, environment, error);
    if (!child_) outcome_ = ChildOutcome{false, error};
}

std::unique_ptr<CheckRun> CheckRun::StartCheck(const CheckConfig& check) {
    const auto forked = [&check](ChildOutcome (*work)(const CheckConfig&)) {
        std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Forked));
        std::string error;
        run->child_ = Child::Fork([&check, work] { return work(check); }, error);
        if (!run->child_) run->outcome_ = ChildOutcome{false, error};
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
            std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Forked));
            run->outcome_ = check.kind == CheckKind::Load ? CheckLoad(check) : CheckMemory(check);
            return run;
        }
        case CheckKind::FileAge:
            return forked(CheckFileAge);
        case CheckKind::Process:
            return forked(CheckProcess);
        case CheckKind::Tcp:
            return forked(CheckTcp);
        case CheckKind::Disk:
            return forked(CheckDisk);
        case CheckKind::Temperature:
            break;
    }
    return forked(CheckTemperature);
}

std::unique_ptr<CheckRun> CheckRun::StartRepair(const CheckConfig& check,
                                                const std::string& reason) {
    std::unique_ptr<CheckRun> run(new CheckRun(check, Reading::Program));
    std::string line = reason;
    std::replace(line.begin(), line.end(), '\n', ' ');
    run->StartProgram(check.repair, CleanEnvironment({"RIZCONFIG_CHECK=" + check.name,
                                                      "RIZCONFIG_REASON=" + line}));
    return run;
}

void CheckRun::Serve() {
    if (Done() || !child_) return;
    if (outputOpen_) outputOpen_ = child_->ReadOutput();
    if (!child_->Finished()) return;
    switch (reading_) {
        case Reading::Program:
            outcome_ = ProgramOutcome(*child_);
            break;
        case Reading::Unit:
            outcome_ = UnitOutcome(check_, *child_);
            break;
        case Reading::Forked:
            // The forked check wrote its own line; a child that died said nothing.
            outcome_ = ChildOutcome{child_->ExitedHealthy(), child_->LastLine()};
            if (outcome_->line.empty()) outcome_->line = child_->EndText();
            break;
    }
}

void CheckRun::TimeOut() {
    if (Done()) return;
    if (child_) {
        child_->ReadOutput();
        child_->KillGroup();
    }
    std::string line = "no answer within " + SecondsText(check_.timeout) + ": killed";
    if (child_ && !child_->LastLine().empty()) line += " (it said: " + child_->LastLine() + ")";
    outcome_ = ChildOutcome{false, line};
    // The child is reaped now if it has died, or later (ReapOrphans).
    child_.reset();
}
