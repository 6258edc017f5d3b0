/*
 * Starts programs with fork and execve, follows them with waitpid, and turns wait statuses into
 * codes and text. A ChildProgram holds the pid and, once the child is reaped, its status;
 * WaitForEnd and Terminate both rely on Ended to fill that in. RunProgram joins the parts for a
 * single run, with the output going through temporary files.
 */
#include "tests/support/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/as_nobody.h"
#include "tests/support/files.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

// The pointers lead into the strings of `texts`, which must outlive the result and stay unchanged.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// rizconfig keeps a state record under $STATE_DIRECTORY, else in /var/lib/rizconfig: a run
// from a test never writes the machine's own. A test that looks into the record gives its own.
void KeepStateInATestDirectory(std::vector<std::string>& environment) {
    for (const std::string& entry : environment)
        if (entry.rfind("STATE_DIRECTORY=", 0) == 0) return;
    // Made at first need and then shared by every later child that brings no directory of its own.
    static const TempDir state;
    environment.push_back("STATE_DIRECTORY=" + state.path());
}

// In the child: the file for an output, made afresh; -1 when it cannot be.
int OpenOutput(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& outPath,
                           const std::string& errPath, bool asNobody) {
    std::vector<std::string> args = argv, environment = env;
    KeepStateInATestDirectory(environment);
    const std::vector<char*> argp = NullTerminated(args), envp = NullTerminated(environment);
    const std::vector<gid_t> noGroups;
    const bool oneFile = !outPath.empty() && outPath == errPath;

    pid_ = ::fork();
    // The parent leaves here, also when fork failed and pid_ is -1; the rest runs in the child,
    // which ends in execve or _exit.
    if (pid_ != 0) return;
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = outPath.empty() ? STDOUT_FILENO : OpenOutput(outPath);
    const int err = errPath.empty() ? STDERR_FILENO : oneFile ? out : OpenOutput(errPath);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Descriptors up to 2 are the standard ones and stay. With one file for both outputs, the
    // second close of the same number merely fails.
    for (const int fd : {in, out, err})
        if (fd > STDERR_FILENO) ::close(fd);
    // Comes after the output files are opened, so nobody needs no right to create them.
    if (asNobody && !BecomeNobody(noGroups)) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
}

ChildProgram::~ChildProgram() {
    // Once status_ is set the child is reaped and its pid may belong to another process, so
    // nothing is signalled. The group exists only after the child has reached setpgid, hence the
    // second kill for the pid alone.
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProgram::Ended() {
    if (status_) return true;
    int status = 0;
    // A child can be reaped only once, so the status is kept for later calls.
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
}

std::optional<int> ChildProgram::WaitForEnd(std::chrono::milliseconds limit) {
    // Looked at often: a deadline on the program is only as sharp as this.
    PollUntil([this] { return Ended(); }, limit, std::chrono::milliseconds(2));
    return status_;
}

std::optional<int> ChildProgram::Terminate(std::chrono::milliseconds limit) {
    // SIGTERM goes to the program alone, not to its group.
    if (!Ended() && pid_ > 0) ::kill(pid_, SIGTERM);
    return WaitForEnd(limit);
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end()) env.push_back(text);
    }
    // Appended, not merged: a variable set in `extra` must also be in `names`, or its old entry
    // stays ahead of it.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int ExitCode(std::optional<int> status) {
    if (!status) return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::string Describe(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exited with " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}

std::string Exited(int code) {
    return "exited with " + std::to_string(code);
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::chrono::milliseconds limit, bool asNobody) {
    TempDir outputs;
    const std::string out = outputs.path() + "/out", err = outputs.path() + "/err";
    ProgramRun run;
    {
        // The scope ends before the files are read, so a program past its limit is already killed
        // by then.
        ChildProgram program(argv, env, out, err, asNobody);
        run.status = program.WaitForEnd(limit);
    }
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}
