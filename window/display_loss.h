// The end of the X session. When the X server goes away, Qt's xcb platform ends the process
// itself from inside its event handling: it warns "The X11 connection broke (error 1). Did the
// X11 server die?" and calls exit(1) (Qt 6.4, QXcbConnection::processXcbEvents). No close
// event comes, so the window's close-port action never runs, and on a pseudo-terminal the
// port's exclusive flag would stay set. An exit hook, armed while the window runs, releases the
// port then (exclusive flag cleared, lock dropped) and ends with the status of a normal close.
// The window itself is left alone: its display is gone, and its close would pump events into
// the same exit again.
#pragma once

// Armed while it lives: an exit() meanwhile, which only the toolkit makes, releases the port
// and ends the process with `status`. The program's own way out, a return from main, comes
// after it is gone.
class ReleasePortAtDisplayLoss {
public:
    explicit ReleasePortAtDisplayLoss(int status);
    ~ReleasePortAtDisplayLoss();
    ReleasePortAtDisplayLoss(const ReleasePortAtDisplayLoss&) = delete;
    ReleasePortAtDisplayLoss& operator=(const ReleasePortAtDisplayLoss&) = delete;
};
