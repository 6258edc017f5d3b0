// The feeder's hold on the device before it feeds: the port opened as every subcommand opens
// it (the 2 s the device is given), the [settings] applied through `set`'s own path (read,
// write only what differs, read back), and the waiting time read, which the heartbeat period
// must stay below half of. A port that another rizconfig holds is set up through it; where
// there is no port, or the holder fails the run, the setup is tried again later.
#pragma once

#include <optional>
#include <string>

#include "operations/holder_loop.h"
#include "operations/port_choice.h"
#include "operations/settings_change.h"

struct DeviceSetup {
    enum class Outcome {
        Done,      // the waiting time was read (settings applied when asked)
        NotThere,  // no port opened, or another rizconfig holds it: try again later
        Unread,    // the device did not answer readably: the period stays unchecked
        Stopped,   // an end signal came
    } outcome = Outcome::NotThere;
    int waiting = 0;  // seconds, as the device holds them after the settings
};

// `apply`: write the settings wanted (not in a dry run, where only the waiting time is read).
DeviceSetup SetUpDevice(const std::optional<PinnedDevice>& pinned, const WantedSettings& wanted,
                        bool apply, HolderLoop& loop);
