#include "feed/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace {

constexpr const char* kCleanPath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::vector<pid_t> orphans;
// The children not reaped yet, whose wait status belongs to their Child.
std::set<pid_t> ownChildren;

// The name a spawned program and everything it starts carry in their environment, so that a
// process of its that left its group and its parent (setsid, a double fork) is still known as
// its own when it is ended.
constexpr std::string_view kRunVariable = "RIZCONFIG_RUN=";

// Orphans of the feeder's children come to the feeder instead of init: a check that leaves its
// group and its parent behind is still below the feeder, where its end can find it.
void AdoptOrphans() {
    static const bool adopted = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)adopted;
}

struct ProcessEntry {
    pid_t parent = 0;
    bool zombie = false;
};

// Every process's parent, from /proc.
std::map<pid_t, ProcessEntry> ProcessTable() {
    std::map<pid_t, ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (!proc) return table;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold anything, the last ')' ends it.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 > text.size()) continue;
        ProcessEntry process;
        process.zombie = text[close + 2] == 'Z';
        process.parent = static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
        table[static_cast<pid_t>(pid)] = process;
    }
    ::closedir(proc);
    return table;
}

// The feeder's own children as the kernel lists them for each of its threads: a few small
// reads, where the table above reads every process. Nothing when the kernel keeps no such list.
std::optional<std::vector<pid_t>> ChildrenOfThisProcess() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return std::nullopt;
    std::vector<pid_t> children;
    bool listed = false;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        if (!list) continue;
        listed = true;
        for (pid_t pid = 0; list >> pid;)
            children.push_back(pid);
    }
    ::closedir(tasks);
    if (!listed) return std::nullopt;
    return children;
}

bool Below(const std::map<pid_t, ProcessEntry>& table, pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        const auto found = table.find(pid);
        if (found == table.end()) return false;
        pid = found->second.parent;
        if (pid == ancestor) return true;
    }
    return false;
}

bool Carries(pid_t pid, const std::string& mark) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    return text.find(std::string(1, '\0') + mark + '\0') != std::string::npos ||
           text.starts_with(mark + '\0');
}

// The living processes below `root`, and those below the feeder that carry `mark`.
std::vector<pid_t> TreeOf(pid_t root, const std::string& mark) {
    const auto table = ProcessTable();
    std::vector<pid_t> tree;
    for (const auto& [pid, process] : table) {
        if (process.zombie || pid == root) continue;
        if (Below(table, pid, root) ||
            (!mark.empty() && Below(table, pid, ::getpid()) && Carries(pid, mark)))
            tree.push_back(pid);
    }
    return tree;
}

std::string NewRunMark() {
    static unsigned long runs = 0;
    return std::string(kRunVariable) + std::to_string(::getpid()) + "." + std::to_string(++runs);
}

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

Child::Child(pid_t pid, int output, int pidfd) : pid_(pid), output_(output), pidfd_(pidfd) {
    ownChildren.insert(pid);
}

std::unique_ptr<Child> Child::Spawn(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment,
                                    std::string& error) {
    // posix_spawn: no copy of the feeder's page tables, and an exec that fails is told here.
    // The child gets what BecomeChild gives a forked one: a group of its own, the signals as a
    // new program expects them, /dev/null, the pipe, and no other descriptor of the feeder's.
    AdoptOrphans();
    const std::string mark = NewRunMark();
    std::vector<std::string> marked = environment;
    marked.push_back(mark);
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(marked);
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
    auto child = std::unique_ptr<Child>(new Child(pid, pipeFds[0], pidfd));
    child->mark_ = mark;
    return child;
}

std::unique_ptr<Child> Child::Fork(const std::function<ChildOutcome()>& work, std::string& error) {
    AdoptOrphans();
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
    ownChildren.erase(pid_);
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
    ownChildren.erase(pid_);
    // What it started and left running stays: a repair may start a service that way.
    return true;
}

void Child::KillGroup() {
    if (reaped_) return;
    // What left the group (setsid) is found by its parent, or by its mark once its parent
    // is gone; a process that forks meanwhile is found in the next round.
    for (int round = 0; round < 8; ++round) {
        const std::vector<pid_t> tree = TreeOf(pid_, mark_);
        ::kill(-pid_, SIGKILL);
        if (tree.empty()) break;
        for (const pid_t pid : tree) {
            ::kill(pid, SIGKILL);
            orphans.push_back(pid);  // ours to reap once it comes to the feeder
        }
    }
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
    std::erase_if(orphans, [](pid_t pid) {
        const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
        // Not ours (any more): reaped by its own parent, or gone.
        return got == pid || (got < 0 && errno == ECHILD && ::kill(pid, 0) != 0);
    });
    // Orphans adopted from a child (a service a repair started) are reaped when they end; a
    // Child's own status is left to it.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    if (info.si_pid != 0 && !ownChildren.contains(info.si_pid)) {
        ::waitpid(info.si_pid, nullptr, WNOHANG);
        return;
    }
    // Every child that is not a Child's: an ended one is reaped, a living one left running.
    if (const auto children = ChildrenOfThisProcess()) {
        for (const pid_t pid : *children)
            if (!ownChildren.contains(pid)) ::waitpid(pid, nullptr, WNOHANG);
        return;
    }
    for (const auto& [pid, process] : ProcessTable())
        if (process.zombie && process.parent == ::getpid() && !ownChildren.contains(pid))
            ::waitpid(pid, nullptr, WNOHANG);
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
