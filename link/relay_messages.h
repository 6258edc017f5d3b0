// The relay's messages as both platforms' channels carry them, one message each: "taken" once
// the holder has read a request, then the answer ("written", "not written" and perhaps why,
// "released", "refused", or "reply " and the bytes).
#pragma once

#include <string>
#include <string_view>

#include "link/relay_channel.h"

inline constexpr std::string_view kRelayTaken = "taken";
// A requester's requests are short; an answer carries at most the four bytes examined and a
// 255-byte reply.
inline constexpr std::size_t kLongestRelayRequest = 32;
inline constexpr std::size_t kLongestRelayMessage = 512;

// The message for an answer; empty for those that no holder gives.
std::string AnswerMessage(RelayAnswer answer, std::string_view payload);
// What a message from the holder says. "taken" is no answer yet: NoAnswer with "taken" as its
// payload; anything that is no success counts as not written.
RelayResult ResultOfMessage(std::string_view text);
