// service: the service manager says the service runs. Asked on the check's own thread: the
// service manager may be slow to answer while services start.
#include <windows.h>

#include "feed/check_kinds.h"

namespace {

// The words finish the line "NAME is ..." that CheckService builds; a state outside the seven
// cases still gets text, so the result is never null.
const char* StateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "stopped";
        case SERVICE_START_PENDING:
            return "starting";
        case SERVICE_STOP_PENDING:
            return "stopping";
        case SERVICE_RUNNING:
            return "running";
        case SERVICE_CONTINUE_PENDING:
            return "continuing";
        case SERVICE_PAUSE_PENDING:
            return "pausing";
        case SERVICE_PAUSED:
            return "paused";
        default:
            return "in an unknown state";
    }
}

}  // namespace

ChildOutcome CheckService(const CheckConfig& check) {
    // Null names mean this machine and its active service database; connecting is the only right
    // needed to open a service.
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return {false, "the service manager cannot be reached (error " +
                           std::to_string(::GetLastError()) + ")"};
    SC_HANDLE service = ::OpenServiceA(manager, check.service.c_str(), SERVICE_QUERY_STATUS);
    if (!service) {
        // Read before the close, which may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        ::CloseServiceHandle(manager);
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            return {false, check.service + " is not installed"};
        return {false, check.service + " cannot be asked (error " + std::to_string(error) + ")"};
    }
    SERVICE_STATUS status{};
    const bool asked = ::QueryServiceStatus(service, &status);
    // Saved before both handles are closed; it means something only when the query failed.
    const DWORD error = ::GetLastError();
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    if (!asked)
        return {false, check.service + " cannot be asked (error " + std::to_string(error) + ")"};
    // Only the running state is healthy: a service still in SERVICE_START_PENDING fails with "NAME
    // is starting", and a paused one fails too.
    return {status.dwCurrentState == SERVICE_RUNNING,
            check.service + " is " + StateName(status.dwCurrentState)};
}
