// One feeder per board on Windows: the claim is a named mutex in the global namespace (the
// service runs in another session than a feeder started by hand), held while the feeder's
// process lives; the system lets go of it however the process ends. No description of what a
// feeder does is kept yet: `show` finds no feeder here, and a running feeder is known only by
// its claim (what it is pinned to, or its scan), not by its process.
#include <windows.h>

#include <algorithm>

#include "link/port_table.h"
#include "record/feeder_claim.h"

namespace {

std::string ClaimName(const std::string& key) {
    std::string name = "Global\\rizconfig-feeder-" + key;
    // A kernel object's name has no backslash but the namespace's.
    std::replace(name.begin() + 7, name.end(), '\\', '/');
    return name;
}

// Whether a feeder holds the claim of `key`: one of the service (LocalSystem) may be there but
// not open to this user.
bool Claimed(const std::string& key) {
    HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, ClaimName(key).c_str());
    if (!mutex) return ::GetLastError() == ERROR_ACCESS_DENIED;
    ::CloseHandle(mutex);
    return true;
}

}  // namespace

std::string FeederKey(const std::optional<PinnedDevice>& pinned) {
    if (pinned && !pinned->path.empty()) return pinned->path;
    if (pinned && pinned->number > 0) return "COM" + std::to_string(pinned->number);
    return "scan of COM50 to COM2";
}

FeederClaim::~FeederClaim() {
    ::CloseHandle(LongToHandle(fd_));
}

bool FeederClaim::Tell(const FeederInfo&, std::string&) {
    return true;
}

std::unique_ptr<FeederClaim> ClaimDevice(const FeederInfo& info, std::optional<FeederInfo>& holder,
                                         std::string& error) {
    const std::string name = ClaimName(info.key);
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex) {
        error =
            "cannot make the claim " + name + " (error " + std::to_string(::GetLastError()) + ")";
        return nullptr;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        FeederInfo other;
        other.key = info.key;
        other.file = "its file unknown";
        holder = other;
        error = "another feeder holds " + name;
        return nullptr;
    }
    return std::unique_ptr<FeederClaim>(
        new FeederClaim(static_cast<int>(HandleToLong(mutex)), std::string()));
}

// A feeder's claim is named by its key: the scan's, or a pinned port's as the port table names
// it (a pin by COMn or \\.\COMn alike).
std::vector<FeederInfo> RunningFeeders() {
    std::vector<std::string> keys = {FeederKey(std::nullopt)};
    for (int n = 1; !ComPortPath(n).empty(); ++n)
        keys.push_back(ComPortPath(n));
    std::vector<FeederInfo> feeders;
    for (const std::string& key : keys) {
        if (!Claimed(key)) continue;
        FeederInfo feeder;
        feeder.key = key;
        feeder.file = "its file unknown";
        feeders.push_back(feeder);
    }
    return feeders;
}

std::optional<FeederInfo> FeederOfDevice(const std::string&) {
    return std::nullopt;
}
