// One feeder per board on Windows: the claim is a named mutex in the global namespace (the
// service runs in another session than a feeder started by hand), held while the feeder's
// process lives; the system lets go of it however the process ends. No description of what a
// feeder does is kept yet: `show` finds no feeder here.
#include <windows.h>

#include <algorithm>

#include "record/feeder_claim.h"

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
    std::string name = "Global\\rizconfig-feeder-" + info.key;
    // A kernel object's name has no backslash but the namespace's.
    std::replace(name.begin() + 7, name.end(), '\\', '/');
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

std::vector<FeederInfo> RunningFeeders() {
    return {};
}

std::optional<FeederInfo> FeederOfDevice(const std::string&) {
    return std::nullopt;
}
