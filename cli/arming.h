// Disarming the device for a while and arming it again, for `hold` and the system-sleep hook:
// the same exchanges as `stop`, `start` and `alive` on one session.
//
//   DisarmIfArmed  reads the cycle state; when the device waits for heartbeats (armed), stops
//                  it; `before` runs first, with whether it was armed, so that the record
//                  is written ahead of the stop; a device that still reads armed after the
//                  stop is status 7 (not taken)
//   Rearm          start, then a heartbeat at once, then the cycle state printed
//   ReadCycleAfterCommand   the cycle state a tick after a command went out, as `start`,
//                  `stop` and `alive` read it: 0, or why not (told); an answer that names no
//                  state the device has is status 6
//   OpenAndRearm   opens the device and re-arms it; when the start and the heartbeat went out,
//                  records it armed (with `alsoChange` in the same write) and the heartbeat
#pragma once

#include <functional>

#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "record/state.h"

struct Disarming {
    int status = 0;         // kExitDone, or why it failed (the line is told)
    bool wasArmed = false;  // the device waited for heartbeats, and was stopped
    bool stopped = false;   // it took the stop and reads back stopped
};

Disarming DisarmIfArmed(DeviceSession& session, const std::function<void(bool armed)>& before);
int Rearm(DeviceSession& session);
int ReadCycleAfterCommand(DeviceSession& session, CycleRead& cycle);
// A re-arm that did not reach the device: kept in the record, for the feeder to carry out.
void RecordRearmPending();
int OpenAndRearm(const std::optional<PinnedDevice>& pinned,
                 const std::function<void(State&)>& alsoChange = {});
