/*
 * Recognises the argument that asks for a heartbeat start, and writes that single heartbeat to a
 * port the caller has already opened, reporting success only when the wait for the driver's output
 * also succeeds.
 */
#include "operations/heartbeat.h"

#include <chrono>
#include <thread>

#include "link/frames.h"
#include "link/link.h"

bool IsAliveArgument(std::string_view argument) {
    constexpr std::string_view kAlive = "/ALIVE";
    if (argument.size() != kAlive.size()) return false;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        // Only a to z are folded, so the locale plays no part: "/Alive" matches.
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != kAlive[i]) return false;
    }
    return true;
}

bool SendStartupHeartbeat() {
    if (!WritePort(frames::kHeartbeat.data(), static_cast<std::uint8_t>(frames::kHeartbeat.size())))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The release drops what the device has not taken: written means taken.
    return WaitUntilSent(kHeartbeatTakenLimit, false);
}
