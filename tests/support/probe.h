// A step run from inside the event handling, including the pumps inside an exchange's waits:
// for acting in the middle of what the window is doing, as a user's click or a timer would.
#pragma once

#include <QTimer>
#include <functional>

// Runs `step` every millisecond of event handling until it returns true. A step that handles
// events itself is not entered again meanwhile.
class Probe {
public:
    explicit Probe(std::function<bool()> step);
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

private:
    std::function<bool()> step_;
    QTimer timer_;
};
