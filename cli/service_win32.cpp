// The feeder as a Windows service named rizconfig: `service install [--config FILE]` registers
// it (automatic start, restarted by the service manager when it fails), `service remove` stops
// and removes it, and `service run` is what the service manager starts: the feeder of `feed`,
// which reports the service running once its first heartbeat went out and ends on the manager's
// stop as `feed` does on Ctrl-C (the device it armed is stopped, unless its file keeps it armed).
//
// The service logs to C:\ProgramData\rizconfig\feed.log, the feeder's lines as `feed` prints
// them: the event log would need a message file registered for its lines to read well, and a
// plain file is read, copied and tailed with any tool (and wine's event log keeps nothing).
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "cli/subcommands.h"
#include "exit_statuses.h"
#include "feed/feed_config.h"
#include "feed/feed_log.h"
#include "feed/feeder.h"
#include "feed/service_status.h"
#include "link/system_error.h"
#include "link/wide_text.h"
#include "operations/end_request.h"

namespace {

constexpr const wchar_t* kServiceName = L"rizconfig";
constexpr const wchar_t* kDisplayName = L"rizconfig watchdog feeder";
constexpr const wchar_t* kDescription =
    L"Sends the USB watchdog its heartbeats for as long as the health checks of feed.toml pass.";
// The restarts after a failure: three, 10 s apart; the count starts again after a day.
constexpr DWORD kRestartDelayMs = 10000;
constexpr DWORD kFailureCountReset = 86400;
// How long a start may take before the manager gives up on it: the device's setup holds the
// port a few seconds, and a device that is not there is told after 10 s.
constexpr DWORD kStartWaitHintMs = 30000;
constexpr DWORD kStopWaitHintMs = 15000;
// A log larger than this at the start is kept as feed.log.1, and a new one begun.
constexpr std::uintmax_t kLogLimit = 1 << 20;

int Failed(const std::string& what, DWORD code) {
    std::fprintf(stderr, "rizconfig: %s: %s\n", what.c_str(), SystemError(code).c_str());
    return code == ERROR_ACCESS_DENIED ? kExitPermissionDenied : kExitUsage;
}

// Where the feeder's file is by default (the system's ProgramData: its environment variable is
// not the same for every account a service may run as).
std::filesystem::path ProgramData() {
    return std::filesystem::path(kDefaultFeedConfig).parent_path();
}

struct Handles {
    SC_HANDLE manager = nullptr, service = nullptr;
    ~Handles() {
        if (service) ::CloseServiceHandle(service);
        if (manager) ::CloseServiceHandle(manager);
    }
};

bool SetRestartOnFailure(SC_HANDLE service) {
    SC_ACTION restarts[3];
    for (SC_ACTION& action : restarts)
        action = {SC_ACTION_RESTART, kRestartDelayMs};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = kFailureCountReset;
    failure.cActions = 3;
    failure.lpsaActions = restarts;
    if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) return false;
    // A feeder that ends with an error (its file became wrong, another feeder holds the
    // device) counts as a failure too, not only a crash.
    SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
    ::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
    return true;
}

int Install(const SubcommandLine& line) {
    std::error_code ignored;
    const std::string path =
        std::filesystem::absolute(line.config.value_or(kDefaultFeedConfig), ignored).string();
    // A service that could only fail at every start is not installed.
    const ConfigReading reading = ReadFeedConfig(path, true);
    if (!reading.config) {
        std::fprintf(stderr, "rizconfig: %s\n", reading.error.c_str());
        return kExitUsage;
    }
    wchar_t program[MAX_PATH];
    const DWORD size = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) return Failed("its own program not found", ::GetLastError());
    const std::wstring command =
        L"\"" + std::wstring(program) + L"\" service run --config \"" + Wide(path) + L"\"";

    Handles handles;
    handles.manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!handles.manager) return Failed("the service manager", ::GetLastError());
    handles.service =
        ::CreateServiceW(handles.manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                         command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    bool updated = false;
    if (!handles.service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installed again: the program and the file are the ones given now.
        handles.service = ::OpenServiceW(handles.manager, kServiceName, SERVICE_ALL_ACCESS);
        if (!handles.service) return Failed("the service rizconfig", ::GetLastError());
        if (!::ChangeServiceConfigW(handles.service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                    SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr, kDisplayName))
            return Failed("the service rizconfig not changed", ::GetLastError());
        updated = true;
    }
    if (!handles.service) return Failed("the service rizconfig not installed", ::GetLastError());
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    ::ChangeServiceConfig2W(handles.service, SERVICE_CONFIG_DESCRIPTION, &description);
    if (!SetRestartOnFailure(handles.service))
        return Failed("the service rizconfig: its restart on failure not set", ::GetLastError());
    std::printf(
        "rizconfig: the service rizconfig is %s: it feeds with %s from the next start "
        "(automatic at boot; now: sc start rizconfig); its log: %s\n",
        updated ? "installed again" : "installed", path.c_str(),
        (ProgramData() / "feed.log").string().c_str());
    return kExitDone;
}

int Remove() {
    Handles handles;
    handles.manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!handles.manager) return Failed("the service manager", ::GetLastError());
    handles.service =
        ::OpenServiceW(handles.manager, kServiceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!handles.service) {
        if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            std::printf("rizconfig: the service rizconfig is not installed\n");
            return kExitDone;
        }
        return Failed("the service rizconfig", ::GetLastError());
    }
    // Stopped first, so that its end stops the device it armed, as a stop by hand would; one
    // stopping already is waited for too.
    SERVICE_STATUS status{};
    ::ControlService(handles.service, SERVICE_CONTROL_STOP, &status);
    for (DWORD waited = 0; waited < kStopWaitHintMs * 2; waited += 250) {
        if (!::QueryServiceStatus(handles.service, &status) ||
            status.dwCurrentState == SERVICE_STOPPED)
            break;
        ::Sleep(250);
    }
    if (status.dwCurrentState != SERVICE_STOPPED)
        std::fprintf(stderr,
                     "rizconfig: the service rizconfig did not stop; it is removed once "
                     "it has\n");
    if (!::DeleteService(handles.service))
        return Failed("the service rizconfig not removed", ::GetLastError());
    std::printf("rizconfig: the service rizconfig is removed\n");
    return kExitDone;
}

// The run under the service manager.
SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS current{};
std::string configPath;

void Report(DWORD state, DWORD exitCode = 0, DWORD waitHint = 0) {
    current.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    current.dwCurrentState = state;
    current.dwControlsAccepted = state == SERVICE_START_PENDING || state == SERVICE_RUNNING
                                     ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN
                                     : 0;
    current.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    current.dwServiceSpecificExitCode = exitCode;
    current.dwWaitHint = waitHint;
    current.dwCheckPoint =
        state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : current.dwCheckPoint + 1;
    ::SetServiceStatus(statusHandle, &current);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            Report(SERVICE_STOP_PENDING, 0, kStopWaitHintMs);
            RequestEnd(SIGTERM);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The feeder's lines into the log, appended; the one before kept once when it has grown large.
// A service has no standard streams to redirect: the log is the feeder's own file.
void OpenLog() {
    const std::filesystem::path dir = ProgramData();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::filesystem::path log = dir / "feed.log";
    const std::uintmax_t size = std::filesystem::file_size(log, ignored);
    if (!ignored && size > kLogLimit) std::filesystem::rename(log, dir / "feed.log.1", ignored);
    if (std::FILE* file = ::_wfopen(log.c_str(), L"ab")) LogToFile(file);
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    statusHandle = ::RegisterServiceCtrlHandlerExW(kServiceName, OnControl, nullptr);
    if (!statusHandle) return;
    OpenLog();
    // The loop first: a stop asked for from here on ends it.
    HolderLoop loop;
    Report(SERVICE_START_PENDING, 0, kStartWaitHintMs);
    FeedLog(LogPriority::Notice, "the service starts with " + configPath);
    ConfigReading reading = ReadFeedConfig(configPath);
    if (!reading.config) {
        FeedLog(LogPriority::Error, reading.error + "; the service does not start");
        Report(SERVICE_STOPPED, kExitUsage);
        return;
    }
    SetServiceStatusHandlers([] { Report(SERVICE_RUNNING); },
                             [] { Report(SERVICE_STOP_PENDING, 0, kStopWaitHintMs); });
    int status = kExitDone;
    {
        Feeder feeder(std::move(*reading.config), FeedOptions{configPath, std::nullopt, false},
                      loop);
        status = feeder.Run();
    }
    SetServiceStatusHandlers(nullptr, nullptr);
    FeedLog(LogPriority::Notice, "the service ends");
    Report(SERVICE_STOPPED, static_cast<DWORD>(status));
}

int RunUnderServiceManager(const SubcommandLine& line) {
    configPath = line.config.value_or(kDefaultFeedConfig);
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain},
                                    {nullptr, nullptr}};
    if (::StartServiceCtrlDispatcherW(table)) return kExitDone;
    if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::fprintf(stderr,
                     "rizconfig: 'service run' is what the service manager starts: "
                     "sc start rizconfig; to feed from here: rizconfig feed\n");
        return kExitUsage;
    }
    return Failed("the service manager", ::GetLastError());
}

}  // namespace

int RunService(const SubcommandLine& line, const std::optional<PinnedDevice>&) {
    if (line.serviceAction == "install") return Install(line);
    if (line.serviceAction == "remove") return Remove();
    return RunUnderServiceManager(line);
}
