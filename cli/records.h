// What the command line writes into the state record (record/state.h) and says about it: a
// heartbeat, a stop and its reason, a start, the settings read; and the hold that keeps
// heartbeats away. A record that cannot be written never fails a run: a note says so, except for
// heartbeats, which a scheduler sends every few seconds (their journal would fill with it).
//
//   Record            the change, written when it changed something; a note when not written
//   RecordHeartbeat   the heartbeat just written, coarsely, and the boot's first one
//   HeldNow           the hold that lasts now, if any
//   TellHeld          "no heartbeat sent: held until 14:32 ..." on stderr
//   EndHoldByStart    a start of the held device ends the hold (its timer too): a started device
//                     without heartbeats would reset the machine
#pragma once

#include <optional>
#include <string>

#include "record/state.h"

void Record(const StateChange& change);
void RecordHeartbeatNow();
std::optional<HoldRecord> HeldNow();
void TellHeld(const HoldRecord& hold);
// "held until 14:32" (with the day when it is not today's).
std::string HeldUntilText(const HoldRecord& hold);
void EndHoldByStart(const std::string& device);
// Stops the transient timer that would end a hold (its unit names are fixed); quietly.
void CancelHoldTimer();
SettingsRecord SettingsRecordOf(int waiting, int reset, int startMode, int delay);
