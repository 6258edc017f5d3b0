// unit: systemd is asked with fixed arguments and no shell, `systemctl is-active -- UNIT`,
// systemctl being looked up on the feeder's PATH. Exit 0 (active) is healthy; otherwise the
// unit's state as systemctl prints it (inactive, failed, activating...).
#include "feed/check_kinds.h"

ProgramRun UnitCheckProgram(const CheckConfig& check) {
    ProgramRun run;
    const std::optional<std::string> systemctl = FindOnPath("systemctl");
    if (!systemctl) {
        run.error = "systemctl is not on PATH";
        return run;
    }
    run.argv = {*systemctl, "is-active", "--", check.unit};
    run.environment = CleanEnvironment({"RIZCONFIG_CHECK=" + check.name});
    return run;
}

ChildOutcome UnitOutcome(const CheckConfig& check, const Child& child) {
    if (child.ExitedHealthy()) return {true, check.unit + " is active"};
    const std::string state = child.LastLine();
    return {false, check.unit + " is " + (state.empty() ? "not active" : state) + " (systemctl " +
                       child.EndText() + ")"};
}
