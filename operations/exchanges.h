// The device exchanges, written once for every face of the tool: the window's handlers put
// what they return into controls, the command line prints it. Each one holds the gate for as
// long as it uses the link, pumps events in its waits (the owner's pump: the window's events,
// or the command line's relayed heartbeats), and stops at its next step when the gate cuts it.
// With no port open, each returns at once.
//
//   QueryConfiguration  drain, "C?", wait for more than 14 bytes (101 polls of 10 ms), 50 ms
//                       more for stragglers, read what is there (255 bytes at most)
//   QueryCycleState     drain, "M?", wait for 4 bytes (101 polls of 5 ms), read them over the
//                       query: the first four bytes are the ones examined
//   WriteSettings       pump once, pause 50 ms, then "M", "D", "W", "R" 100 ms apart with no
//                       events between them, then drain whatever the device answered
//   DrainThenSend       drain what the device said since the last exchange, then one frame;
//                       for a heartbeat of the command line, also wait until the device took it
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "operations/exchange_gate.h"
#include "operations/replies.h"

// The four settings as the "Write config" frames carry them.
struct DeviceSettings {
    int startMode = 0;  // 1 autostart, 2 delayed start, 0 none
    int delay = 1;      // delayed-start seconds
    int waiting = 1;    // waiting time, seconds
    int reset = 1;      // reset time, seconds
};

// The reply as read, or nothing when no port is open or the exchange was cut.
std::optional<ReplyBuffer> QueryConfiguration(ExchangeGate& gate);

struct CycleReply {
    ReplyBuffer
        firstBytes;        // the four bytes examined: the reply's, the query's where it fell short
    std::string received;  // every byte the device sent, for showing a reply that did not parse
};
std::optional<CycleReply> QueryCycleState(ExchangeGate& gate);

// The values are taken from `settingsNow` after the pause, as the controls show them then.
// False when no port is open or the exchange was cut before the first frame.
bool WriteSettings(ExchangeGate& gate, const std::function<DeviceSettings()>& settingsNow);

enum class FrameSent {
    Whole,       // the frame went out whole (and was taken, when that was asked)
    NotWritten,  // the line did not take it all, or the device did not take it in time
    NotTried,    // no port open, or the exchange was cut before the frame
};
// `waitUntilTaken`: the frame counts as sent only once the driver's output queue is empty
// (bounded), as a heartbeat that a scheduler relies on must. The window's buttons do not wait.
FrameSent DrainThenSend(ExchangeGate& gate, std::string_view frame, bool waitUntilTaken = false);
