#include "feed/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kCleanPath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::vector<pid_t> orphans;

// The feeder catches these; a child starts with them as a new program expects them.
constexpr int kSignalsToDefault[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD};

// Readable once the process has ended. (glibc's own wrapper is declared without C linkage in
// some releases.)
int PidDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, before exec or the work: a group of its own, the signals as a new program
// expects them (the feeder catches some and may block none), no descriptor of the feeder's
// but the three given.
void BecomeChild(int output) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : kSignalsToDefault)
        ::signal(signal, SIG_DFL);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

// The pipe and the fork of Fork; in the child `inChild` runs and never returns.
struct Forked {
    pid_t pid = -1;
    int output = -1;
};
Forked ForkWithPipe(const std::function<void(int output)>& inChild, std::string& error) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return {};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        BecomeChild(pipeFds[1]);
        inChild(STDOUT_FILENO);
        ::_exit(127);
    }
    // Also here, so that a kill of the group right after the fork reaches it.
    ::setpgid(pid, pid);
    ::close(pipeFds[1]);
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    return {pid, pipeFds[0]};
}

}  // namespace

Child::Child(pid_t pid, int output, int pidfd) : pid_(pid), output_(output), pidfd_(pidfd) {}

std::unique_ptr<Child> Child::Spawn(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment,
                                    std::string& error) {
    // posix_spawn: no copy of the feeder's page tables, and an exec that fails is told here.
    // The child gets what BecomeChild gives a forked one: a group of its own, the signals as a
    // new program expects them, /dev/null, the pipe, and no other descriptor of the feeder's.
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(environment);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : kSignalsToDefault)
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_USEVFORK);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        error = std::string("cannot run ") + args[0] + ": " + std::strerror(failed);
        ::close(pipeFds[0]);
        return nullptr;
    }
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const int pidfd = PidDescriptor(pid);
    return std::unique_ptr<Child>(new Child(pid, pipeFds[0], pidfd));
}

std::unique_ptr<Child> Child::Fork(const std::function<ChildOutcome()>& work, std::string& error) {
    const Forked forked = ForkWithPipe(
        [&](int output) {
            const ChildOutcome outcome = work();
            WriteAll(output, outcome.line + "\n");
            ::_exit(outcome.healthy ? 0 : 1);
        },
        error);
    if (forked.pid < 0) return nullptr;
    const int pidfd = PidDescriptor(forked.pid);
    return std::unique_ptr<Child>(new Child(forked.pid, forked.output, pidfd));
}

Child::~Child() {
    if (!reaped_) {
        KillGroup();
        if (!Finished()) orphans.push_back(pid_);
    }
    ::close(output_);
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool Child::ReadOutput() {
    char bytes[4096];
    for (;;) {
        const ssize_t got = ::read(output_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) return false;
        if (got < 0) return true;
        const std::size_t room = kOutputCap - std::min(kOutputCap, kept_.size());
        kept_.append(bytes, std::min(room, static_cast<std::size_t>(got)));
    }
}

bool Child::Finished() {
    if (reaped_) return true;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got != pid_) return false;
    ReadOutput();
    status_ = status;
    reaped_ = true;
    // What it started and left running stays: a repair may start a service that way.
    return true;
}

void Child::KillGroup() {
    if (!reaped_) ::kill(-pid_, SIGKILL);
}

bool Child::ExitedHealthy() const {
    return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

std::string Child::EndText() const {
    if (WIFEXITED(status_)) return "exited with " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
    return "ended";
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

void ReapOrphans() {
    std::erase_if(orphans, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
}

std::optional<std::string> FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
        if (dir.empty() || dir.front() != '/') continue;
        const std::string candidate = std::string(dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment = {kCleanPath, "LANG=C.UTF-8"};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}
