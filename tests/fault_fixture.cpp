/*
 * Runs a program as a child process with an edited copy of this process's environment, and reaps
 * it exactly once. The constructor forks and execs; Running polls, WaitForExit waits up to a
 * limit, and the destructor kills a child not yet reaped. They share pid_ and reaped_, which
 * records that the pid is no longer ours.
 */
#include "tests/fault_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fault {

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::vector<std::string>& unset,
                           const std::vector<std::string>& set) {
    // Everything the child needs is built before the fork: the parent has threads.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(unset.begin(), unset.end(), name) == unset.end()) environment.push_back(text);
    }
    // Added after the filter, so a name in both lists is replaced: unset "A" with set "A=1" leaves
    // just "A=1".
    environment.insert(environment.end(), set.begin(), set.end());
    std::vector<char*> envp;
    // The pointers lead into these strings, so the vector must not change before execve.
    for (auto& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& text : args)
        argp.push_back(text.data());
    argp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // execve searches no PATH and returns only on failure; _exit then skips the parent's exit
    // handlers.
    if (pid_ == 0) {
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProgram::Running() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

int ChildProgram::WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // Death by signal 9 gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Checked after the poll, so even a zero limit looks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            reaped_ = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace fault
