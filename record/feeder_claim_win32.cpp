// No feeder runs on Windows yet: no board has one, and none is claimed.
#include "record/feeder_claim.h"

std::vector<FeederInfo> RunningFeeders() {
    return {};
}

std::optional<FeederInfo> FeederOfDevice(const std::string&) {
    return std::nullopt;
}
