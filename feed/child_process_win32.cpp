// The feeder's children on Windows. A program runs in a job object of its own, so that a timeout
// ends it and every process it started (TerminateJobObject), its standard output and error into
// one pipe that a thread of ours drains; the loop waits on its process handle. A built-in check
// that may block runs on a thread of its own, whose end sets an event the loop waits on: Windows
// has no fork, and a thread that never comes back is left behind, never waited for.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "feed/child_process.h"
#include "link/system_error.h"
#include "link/wide_text.h"

namespace {

// What a killed child's exit code says: the job was terminated with it.
constexpr UINT kKilledCode = 0xDEAD;

// One argument as the C runtime's parser reads it back (backslashes double only before a quote).
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

struct Child::System {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    HANDLE ended = nullptr;  // a thread's run: set when its work has returned
    std::mutex mutex;
    std::string output;  // the first kOutputCap bytes, filled by the reading thread
    bool outputEnded = false;
    HANDLE outputDone = nullptr;
    std::optional<ChildOutcome> outcome;  // a thread's run

    ~System() {
        for (HANDLE handle : {job, process, ended, outputDone}) {
            if (handle) ::CloseHandle(handle);
        }
    }
};

Child::Child(pid_t pid, int output, int pidfd) : pid_(pid), output_(output), pidfd_(pidfd) {}

std::unique_ptr<Child> Child::Spawn(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment,
                                    std::string& error) {
    std::wstring commandLine;
    for (const std::string& argument : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    // The environment block: sorted, as Windows wants it, each entry ended by a null.
    std::vector<std::wstring> entries;
    for (const std::string& entry : environment)
        entries.push_back(Wide(entry));
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return ::_wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring block;
    for (const std::wstring& entry : entries)
        block += entry + L'\0';
    block += L'\0';

    auto system = std::make_shared<System>();
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        error = "no pipe: " + SystemError(::GetLastError());
        return nullptr;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
    system->job = ::CreateJobObjectW(nullptr, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    std::wstring program = Wide(argv.front());
    const BOOL made =
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                         block.data(), nullptr, &startup, &started);
    const DWORD madeError = ::GetLastError();
    ::CloseHandle(writeEnd);
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
    if (!made) {
        ::CloseHandle(readEnd);
        error = "'" + argv.front() + "' cannot be run: " + SystemError(madeError);
        return nullptr;
    }
    // In its job before it runs, so that nothing it starts escapes the timeout.
    if (system->job) ::AssignProcessToJobObject(system->job, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    system->process = started.hProcess;
    system->outputDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // Drains the pipe until every writer has closed it; what passes the cap is read and dropped,
    // so that a talkative check never blocks on a full pipe.
    std::thread([system, readEnd] {
        char bytes[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, bytes, sizeof bytes, &got, nullptr) && got > 0) {
            const std::lock_guard lock(system->mutex);
            const std::size_t room = kOutputCap - std::min(kOutputCap, system->output.size());
            system->output.append(bytes, std::min<std::size_t>(room, got));
        }
        ::CloseHandle(readEnd);
        const std::lock_guard lock(system->mutex);
        system->outputEnded = true;
        ::SetEvent(system->outputDone);
    }).detach();

    std::unique_ptr<Child> child(new Child(static_cast<pid_t>(started.dwProcessId), -1,
                                           static_cast<int>(HandleToLong(started.hProcess))));
    child->system_ = std::move(system);
    return child;
}

std::unique_ptr<Child> Child::Fork(const std::function<ChildOutcome()>& work, std::string& error) {
    auto system = std::make_shared<System>();
    system->ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!system->ended) {
        error = "no event: " + SystemError(::GetLastError());
        return nullptr;
    }
    std::thread([system, work] {
        ChildOutcome outcome = work();
        const std::lock_guard lock(system->mutex);
        system->outcome = std::move(outcome);
        ::SetEvent(system->ended);
    }).detach();
    std::unique_ptr<Child> child(new Child(0, -1, static_cast<int>(HandleToLong(system->ended))));
    child->system_ = std::move(system);
    return child;
}

Child::~Child() = default;

bool Child::ReadOutput() {
    const std::lock_guard lock(system_->mutex);
    if (system_->outcome) {
        kept_ = (system_->outcome->healthy ? "1" : "0") + system_->outcome->line;
        return false;
    }
    kept_ = system_->output;
    return !system_->outputEnded;
}

bool Child::Finished() {
    if (reaped_) return true;
    if (system_->ended) {
        if (::WaitForSingleObject(system_->ended, 0) != WAIT_OBJECT_0) return false;
        ReadOutput();
        status_ = (system_->outcome && system_->outcome->healthy) ? 0 : 1;
        reaped_ = true;
        return true;
    }
    if (::WaitForSingleObject(system_->process, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    ::GetExitCodeProcess(system_->process, &code);
    status_ = static_cast<int>(code);
    // Its output is whole once every writer has gone; a process it left running may hold the
    // pipe (what it started stays, as a repair may start a service that way): not waited for.
    ::WaitForSingleObject(system_->outputDone, 200);
    ReadOutput();
    reaped_ = true;
    return true;
}

void Child::KillGroup() {
    if (reaped_ || !system_->job) return;
    ::TerminateJobObject(system_->job, kKilledCode);
}

bool Child::ExitedHealthy() const {
    return reaped_ && status_ == 0;
}

std::string Child::EndText() const {
    if (static_cast<UINT>(status_) == kKilledCode) return "killed";
    return "exited with " + std::to_string(static_cast<unsigned>(status_));
}

void WriteAll(int, const std::string&) {}

// Nothing is left to reap: a process handle is closed with its Child, and a thread is detached.
void ReapOrphans() {}

std::optional<std::string> FindOnPath(const std::string& program) {
    wchar_t found[MAX_PATH];
    const DWORD size =
        ::SearchPathW(nullptr, Wide(program).c_str(), L".exe", MAX_PATH, found, nullptr);
    if (size == 0 || size >= MAX_PATH) return std::nullopt;
    std::string path;
    for (const wchar_t* c = found; *c; ++c)
        path += static_cast<char>(*c);
    return path;
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra) {
    // Nothing of the feeder's own but what a Windows program needs to start.
    std::vector<std::string> environment;
    for (const char* name : {"SystemRoot", "SystemDrive", "windir", "TEMP", "TMP"}) {
        char value[MAX_PATH];
        const DWORD size = ::GetEnvironmentVariableA(name, value, sizeof value);
        if (size > 0 && size < sizeof value) environment.push_back(std::string(name) + "=" + value);
    }
    char windows[MAX_PATH] = "C:\\Windows";
    ::GetEnvironmentVariableA("SystemRoot", windows, sizeof windows);
    environment.push_back(std::string("PATH=") + windows + "\\system32;" + windows);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}
