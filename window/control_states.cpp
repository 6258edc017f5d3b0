/*
 * Works out the state of the controls from its arguments alone and keeps nothing between calls, so
 * the same facts give the same result.
 */
#include "window/control_states.h"

ControlStates DeriveControlStates(bool portOpen, int portNumber, bool configRead,
                                  int startModeIndex) {
    ControlStates states;
    states.portCaption =
        portOpen ? "Open COM port: " + std::to_string(portNumber) : "COM port not open";
    states.deviceControls = portOpen && configRead;
    states.closePort = portOpen;
    states.openPort = !portOpen;
    states.delayedStartVisible = startModeIndex == kDelayedStartMode;
    // Combines two fields set above, so it has to come after both.
    states.delayedStartEnabled = states.deviceControls && states.delayedStartVisible;
    return states;
}
