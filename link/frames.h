// The watchdog's frames, byte for byte. Every frame but the heartbeat ends LF then CR, in
// that order: the device's own line end, not a typo for CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace frames {

inline constexpr std::string_view kLineEnd = "\n\r";

inline constexpr std::string_view kConfigQuery = "C?\n\r";  // 43 3F 0A 0D
inline constexpr std::string_view kCycleQuery = "M?\n\r";   // 4D 3F 0A 0D
inline constexpr std::string_view kStart = "ST\n\r";        // 53 54 0A 0D
inline constexpr std::string_view kStop = "SP\n\r";         // 53 50 0A 0D
inline constexpr std::string_view kHeartbeat = "$WD";       // 24 57 44, no line end

// Letters of the setting frames; each is sent as letter, decimal value, LF, CR.
inline constexpr char kStartMode = 'M';
inline constexpr char kDelayedStart = 'D';
inline constexpr char kWaitingTime = 'W';
inline constexpr char kResetTime = 'R';

// The configuration reply counts as complete once more than this many bytes have arrived.
inline constexpr int kConfigReplyMinimum = 14;
// The cycle-state reply is examined in its first this many bytes.
inline constexpr int kCycleReplyLength = 4;

// A setting frame: the letter, the value in decimal without sign or leading zeros, LF, CR.
inline std::string SettingFrame(char letter, int value) {
    return std::string(1, letter) + std::to_string(value) + std::string(kLineEnd);
}

}  // namespace frames
