// The one rule that says which controls are enabled and shown, derived from three facts: is a
// port open, has the configuration been read, which start mode is selected. Nothing else in
// either window (Qt or Win32) sets a control's enabled or visible state. No toolkit here.
#pragma once

#include <string>

struct ControlStates {
    std::string portCaption;      // the port label
    bool deviceControls = false;  // settings, their labels, the device buttons, both groups
    bool closePort = false;       // "Close port"
    bool openPort = false;        // "Open port"
    bool delayedStartEnabled = false;
    bool delayedStartVisible = false;
};

inline constexpr int kDelayedStartMode = 1;  // item index of "Delayed start after [s]"

ControlStates DeriveControlStates(bool portOpen, int portNumber, bool configRead,
                                  int startModeIndex);
