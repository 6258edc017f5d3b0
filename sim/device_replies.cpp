/*
 * Builds the bytes the simulated device sends back for one frame. ReplyTo settles silence first,
 * then goes by the frame's kind: a query takes its override if one is set, otherwise text made
 * from the model and bent by the fault, and other frames get a fixed answer. Faults of timing or
 * flow change nothing here. No state is kept between calls.
 */
#include "sim/device_replies.h"

#include <algorithm>
#include <cstdio>

namespace rizsim {

namespace {

constexpr const char* kLineEnd = "\n\r";
// The tool takes a configuration reply as complete once more than 14 bytes are in.
constexpr std::size_t kShortConfigLimit = 14;

std::string configReply(const Settings& s, Fault fault) {
    if (fault == Fault::NoDigits) {
        return std::string("WRDM") + kLineEnd;
    }
    char text[64];
    if (fault == Fault::ShortReply) {
        std::snprintf(text, sizeof text, "%d$%d$%d$%d", s.waiting, s.reset, s.delay, s.mode);
        std::string reply = std::string(text) + kLineEnd;
        // The min makes this only ever cut, never pad with zero bytes: 255$255$255$1 with its line
        // end is 15 bytes and loses the CR, while 60$5$10$1 stays whole at 11.
        reply.resize(std::min(reply.size(), kShortConfigLimit));
        return reply;
    }
    std::snprintf(text, sizeof text, "W%03d$R%03d$D%03d$M%d", s.waiting, s.reset, s.delay, s.mode);
    return std::string(text) + kLineEnd;
}

std::string cycleReply(int state, Fault fault) {
    if (fault == Fault::NoDigits) {
        return std::string("MX") + kLineEnd;
    }
    const std::string digit = std::to_string(state);
    if (fault == Fault::ShortReply) {
        return digit;
    }
    return "M" + digit + kLineEnd;
}

}  // namespace

std::string ReplyTo(FrameKind kind, const WatchdogModel& model, Fault fault,
                    const ReplyOverrides& overrides) {
    if (fault == Fault::Silent) {
        return {};
    }
    switch (kind) {
        case FrameKind::ConfigQuery:
            // An override is sent as it is, even under NoDigits or ShortReply; of the faults only
            // Silent goes before it.
            return overrides.config ? *overrides.config : configReply(model.settings(), fault);
        case FrameKind::CycleQuery:
            return overrides.cycle ? *overrides.cycle : cycleReply(model.state(), fault);
        case FrameKind::Accepted:
        case FrameKind::Heartbeat:
            return std::string("OK") + kLineEnd;
        case FrameKind::Rejected:
            break;
    }
    return std::string("ER") + kLineEnd;
}

}  // namespace rizsim
