/*
 * Runs a program in a child process and gathers its output and errors through two pipes until both
 * close or the deadline passes, then reaps the child. When no child could be made, the default
 * answer comes back with ran false.
 */
#include "record/fixed_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

void CloseBoth(int fds[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

CommandAnswer RunFixedCommand(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit) {
    CommandAnswer answer;
    if (argv.empty()) return answer;
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    int outFds[2], errFds[2];
    // The copies that dup2 makes lose the close-on-exec flag, so the program keeps only its three
    // standard descriptors.
    if (::pipe2(outFds, O_CLOEXEC) != 0) return answer;
    if (::pipe2(errFds, O_CLOEXEC) != 0) {
        CloseBoth(outFds);
        return answer;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        CloseBoth(outFds);
        CloseBoth(errFds);
        return answer;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(outFds[1], STDOUT_FILENO);
        ::dup2(errFds[1], STDERR_FILENO);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(outFds[1]);
    ::close(errFds[1]);
    // End of file comes only when no write end is left open, which is why the parent closed its
    // own first.
    pollfd fds[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    std::string* into[2] = {&answer.out, &answer.err};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool late = false;
    int open = 2;
    while (open > 0) {
        // Worked out afresh each round, so that steady output cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char bytes[512];
            const ssize_t got = ::read(fds[i].fd, bytes, sizeof bytes);
            if (got > 0) {
                into[i]->append(bytes, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips a negative descriptor.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(outFds[0]);
    ::close(errFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127 is what the child exits with when execvp fails, so a program that itself ends with 127
    // also counts as not run. One ended by a signal has status -1.
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    answer.ran = !late && answer.status != 127;
    return answer;
}

std::string FirstLineOf(const std::string& text) {
    return text.substr(0, text.find('\n'));
}
