#include "window/control_states.h"

ControlStates DeriveControlStates(bool portOpen, int portNumber, bool configRead,
                                  int startModeIndex) {
    ControlStates states;
    states.portCaption = portOpen ? QStringLiteral("Open COM port: ") + QString::number(portNumber)
                                  : QStringLiteral("COM port not open");
    states.deviceControls = portOpen && configRead;
    states.closePort = portOpen;
    states.openPort = !portOpen;
    states.delayedStartVisible = startModeIndex == kDelayedStartMode;
    states.delayedStartEnabled = states.deviceControls && states.delayedStartVisible;
    return states;
}
