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
//   RearmAndRecord re-arms an open session's device; when the start and the heartbeat went
//                  out, records it armed (no re-arm left for it) and the heartbeat
//   OpenAndRearm   opens the device and does the same
//   OtherFedBoards every other board that is fed, which a stop for the whole machine covers
#pragma once

#include <functional>
#include <string>
#include <vector>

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
// A re-arm of `device` that did not reach it: kept in the record, for its feeder to carry out.
void KeepRearmPending(const std::string& device);
// Re-arms the device of an open session; when the start and the heartbeat went out, records
// it armed (nothing left to re-arm for it) and the heartbeat.
int RearmAndRecord(DeviceSession& session);
int OpenAndRearm(const std::optional<PinnedDevice>& pinned);
// The device at `path` (a name the record keeps), pinned.
std::optional<PinnedDevice> PinnedTo(const std::string& path);
// Every board that is fed other than `reached`, by the names the record keeps: each running
// feeder's, and each that the record shows armed in this boot (a start, a heartbeat that armed
// it). For the shutdown's stop and the sleep hook, which cover every fed board.
std::vector<std::string> OtherFedBoards(const std::string& reached);
