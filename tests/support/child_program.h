// The built programs run as a user, a scheduler or another copy would run them: a chosen
// environment, no standard input, output into files, a time limit, and how they ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A program started as a child of this process; killed, with what it started, if it is still
// running when this goes.
class ChildProgram {
public:
    // Starts argv[0] (a path) with exactly `env`, in a process group of its own so that ending
    // it also ends what it started (run --demo). Its standard output and error go to the files
    // named (made afresh; one file may take both), or stay this process's where a name is
    // empty. Everything the child needs is made before the fork: the parent may have threads.
    // Without STATE_DIRECTORY in `env`, it gets one in a temporary directory of this process,
    // so that no test writes the machine's own state record.
    ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& outPath = {}, const std::string& errPath = {},
                 bool asNobody = false);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool Ended();
    // Its wait status once it has ended within `limit`; nothing while it still runs.
    std::optional<int> WaitForEnd(std::chrono::milliseconds limit);
    // Asks it to end, as a terminal or a service manager would, and waits up to `limit`.
    std::optional<int> Terminate(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// This process's environment without the variables `names`, plus `extra` NAME=VALUE entries.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& extra = {});

// The exit code, 128 + the signal that killed it, or -1 while it still runs.
int ExitCode(std::optional<int> status);
// "exited with 0", "killed by signal 6": what a wait status says, for assertions.
std::string Describe(std::optional<int> status);
std::string Exited(int code);

// A program run to its end, or until its time limit (then killed: no status).
struct ProgramRun {
    std::optional<int> status;
    std::string out, err;
    int exitCode() const { return ExitCode(status); }
};

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::chrono::milliseconds limit, bool asNobody = false);
