// The feeder's children: a check's program, a repair, the reboot command, or the helper of a
// built-in check that might block (a stat on a hung mount, a name to resolve), a forked copy of
// the feeder (check_helper.h). Each runs in a process group of its own, so that a timeout ends all
// it started, and is watched through two descriptors the loop polls: its output and a pidfd that is
// readable once it has ended. Nothing here waits for a child.
//
//   Spawn        start a program (argv[0] an absolute path; posix_spawn, so no copy of the
//                feeder's page tables) with exactly the environment given, standard input
//                /dev/null, standard output and error into one pipe; a program that cannot be
//                run is told at once
//   Fork         run a function in a forked copy; its line goes into the pipe and its exit
//                status is 0 when it returned healthy
//   ReadOutput   take what the pipe holds, keeping the first kOutputCap bytes; false once it
//                is at its end (every writer closed it)
//   TakeOutput   what was kept so far, which is then forgotten (a helper's answers, one by one)
//   Finished     reap it when it has ended; the wait status is then kept
//   KillGroup    SIGKILL to its whole tree: its group, and what left the group (setsid), found
//                as its descendants or, once their parent is gone, by the mark a spawned
//                program's processes carry in their environment (the feeder adopts orphans of
//                its children, PR_SET_CHILD_SUBREAPER); a child that cannot die yet (in the
//                disk's wait) is reaped later by ReapOrphans, never waited for
//   FindOnPath   a program's absolute path, looked up on this process's PATH, as a shell would
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kOutputCap = 4096;

struct ChildOutcome {
    bool healthy = false;
    std::string line;  // one line for the log: what the child said, or why it failed
};

class Child {
public:
    static std::unique_ptr<Child> Spawn(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& environment,
                                        std::string& error);
    static std::unique_ptr<Child> Fork(const std::function<ChildOutcome()>& work,
                                       std::string& error);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    int OutputDescriptor() const { return output_; }
    int EndDescriptor() const { return pidfd_; }

    bool ReadOutput();
    bool Finished();
    void KillGroup();

    // Once finished: the wait status, and the output kept.
    int status() const { return status_; }
    const std::string& output() const { return kept_; }
    // Exit 0: healthy. Otherwise "exited with 3" or "killed by signal 9".
    bool ExitedHealthy() const;
    std::string EndText() const;
    // The output's last non-empty line, escaped, at most 200 characters.
    std::string LastLine() const;
    std::string TakeOutput();

private:
    Child(pid_t pid, int output, int pidfd);
    // What only Windows keeps of a child (its job, its process, the thread reading its output).
    struct System;
    std::shared_ptr<System> system_;

    pid_t pid_;
    int output_;
    int pidfd_;
    bool reaped_ = false;
    int status_ = 0;
    std::string kept_;
    std::string mark_;  // RIZCONFIG_RUN=... in a spawned program's environment
};

// The last non-empty line of `text`, escaped, at most 200 characters.
std::string OneLine(std::string_view text);

// Writes all of `text`, as far as the descriptor takes it.
void WriteAll(int fd, const std::string& text);

// Reaps the children that were killed but had not ended yet, and the orphans adopted from them.
void ReapOrphans();

std::optional<std::string> FindOnPath(const std::string& program);

// The environment a check's program gets: a fixed PATH and the check's variables, nothing of
// the feeder's own (no secrets of the unit's environment leak into a check).
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra);
