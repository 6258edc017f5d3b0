// One feeder per board. Two feeders on one device would each feed it, so that a check failing
// in one does nothing while the other goes on: the second is refused. A running feeder claims
// its device with a lock that lives as long as its process (an open file description's lock on
// a file in the state directory: a feeder killed any way lets go of it), and beside it keeps a
// small file of what it does, which `show` and `set` read for the board they opened.
//
//   FeederKey       the device a feeder is for: the pinned device with its links followed, or
//                   the scan of the port table's directory
//   ClaimDevice     takes the claim; nothing, with the running feeder's description, when
//                   another feeder holds it
//   FeederClaim     while it lives the claim holds; Tell writes what the feeder now does
//   RunningFeeders  every feeder whose claim is held now
//   FeederOfDevice  the running feeder that feeds `path` (after following links), if any
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/port_choice.h"
#include "record/state.h"

struct FeederInfo {
    // What the feeder does now.
    enum class Doing { Waiting, Feeding, StoppedByCheck, Paused, Held, Rebooting };

    int pid = 0;
    std::string file;      // its configuration file
    std::string key;       // FeederKey
    std::string port;      // "COM5" of the last heartbeat; empty before the first
    std::string portPath;  // that port's device, links followed
    long long periodMs = 0;
    Doing doing = Doing::Waiting;
    std::string why;      // StoppedByCheck, Rebooting: the check; Paused: the stop's reason
    StateTime since = 0;  // when it began doing so
    StateTime until = 0;  // Held: the hold's end
    bool operator==(const FeederInfo&) const = default;
};

// The words of the feeder's description file and of show's JSON (feeder_info.cpp).
const char* DoingName(FeederInfo::Doing doing);
FeederInfo::Doing DoingOf(const std::string& name);

std::string FeederKey(const std::optional<PinnedDevice>& pinned);

class FeederClaim {
public:
    ~FeederClaim();
    FeederClaim(const FeederClaim&) = delete;
    FeederClaim& operator=(const FeederClaim&) = delete;

    // Rewrites the description when it changed; false with `error` when it could not.
    bool Tell(const FeederInfo& info, std::string& error);

private:
    friend std::unique_ptr<FeederClaim> ClaimDevice(const FeederInfo&, std::optional<FeederInfo>&,
                                                    std::string&);
    FeederClaim(int fd, std::string infoPath) : fd_(fd), infoPath_(std::move(infoPath)) {}
    int fd_ = -1;
    std::string infoPath_;
    std::optional<FeederInfo> told_;
};

// Nothing when the claim is not taken: `holder` then describes the running feeder (when it
// could be read), or `error` says why the claim could not be made at all.
std::unique_ptr<FeederClaim> ClaimDevice(const FeederInfo& info, std::optional<FeederInfo>& holder,
                                         std::string& error);

std::vector<FeederInfo> RunningFeeders();
std::optional<FeederInfo> FeederOfDevice(const std::string& path);
