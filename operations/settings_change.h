// Changing the device's settings as "Write config" does, for every face without a window (the
// `set` subcommand, the feeder's wanted settings): read the device, write only when one of the
// values given differs from the device's own, and read back what was written.
//
//   - The device's own values are compared, not the shown ones: a device that holds 255 shows
//     254, and asking for 254 must still write it.
//   - When one value differs, the four frames M, D, W, R go out, as "Write config" sends them;
//     the values not given are the device's as the window shows them, so one outside the
//     window's range is rewritten clamped, and named.
//   - "Changed" only when the read-back shows it; a value read back otherwise than sent is
//     named as not taken.
//   - An end signal before the first frame sends nothing; once the frames have started they
//     finish.
//   - A caller's last word (`approve`) on the settings the frames would carry: refused, nothing
//     is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "operations/shown_values.h"

// The values asked for; the ones not given keep the device's.
struct WantedSettings {
    std::optional<int> waiting, reset, startMode, delay;
    bool Any() const { return waiting || reset || startMode || delay; }
};

// One of the four settings: its key (as in show --json), its name in the window's words, and
// where it is among the shown settings and the configuration reply's values.
struct SettingField {
    const char* key;
    const char* name;
    int ShownSettings::*shown;
    std::optional<int> WantedSettings::*wanted;
    std::size_t replyIndex;
};
// In the order `set` reports them: waiting, reset, start mode, delay.
extern const SettingField kSettingFields[4];

struct SettingsChange {
    enum class Outcome {
        Unchanged,    // nothing differed: nothing sent
        Changed,      // sent, and every value read back as sent
        NotTaken,     // sent, and a value read back otherwise (see notTaken)
        Unreadable,   // a read failed (see unreadable); nothing sent when it was the first
        Interrupted,  // the run is to end (an end signal, or the holder failed it); nothing
                      // sent when it came before the frames
        Refused,      // `approve` said no to the settings the frames would carry: nothing sent
    } outcome = Outcome::Unreadable;

    ShownSettings before, after;  // as the window shows them; after = before when nothing sent
    bool sent = false;            // the four frames went out
    bool changed = false;         // the read-back differs from the first read
    DeviceSettings written;       // the values the frames carried, when sent
    ShownSettings target;         // the same, as the window shows them
    std::vector<std::int32_t> firstValues;  // the device's own, as first read
    struct NotTakenValue {
        const SettingField* field;
        int sent;
        std::int32_t readBack;
    };
    std::vector<NotTakenValue> notTaken;
    struct ClampedValue {
        const SettingField* field;
        std::int32_t device;
        int written;
    };
    std::vector<ClampedValue> clamped;  // not given, and rewritten as the window's range has it
    std::vector<std::string> warnings;  // of the reads
    SettingsRead unreadable;            // the read that failed
};

// Given the settings about to be written (as the window shows them), true to write them.
using ApproveSettings = std::function<bool(const ShownSettings& target)>;

SettingsChange ChangeSettings(DeviceSession& session, const WantedSettings& wanted,
                              const ApproveSettings& approve = {});
// Once the frames went out: reads the settings back into `change` (after, changed, notTaken,
// the outcome). `set` reads them again so when an end signal cut the first read-back short.
void ReadBackSettings(DeviceSession& session, SettingsChange& change);
