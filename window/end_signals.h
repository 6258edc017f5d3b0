// The window ends the normal way when the system asks it to: SIGTERM (a service manager,
// kill), SIGINT (Ctrl+C in the terminal it was started from) and SIGHUP (that terminal gone)
// close the window, which runs the close-port action, and the program ends with status 0. Left
// to their default action they would kill it with the port still held: on a pseudo-terminal
// its exclusive flag would then stay set and keep every user but root out.
//
//   CatchEndSignals   before the window exists: from now on these signals are only noted (the
//                     handler writes into a pipe, the one thing it may safely do). A signal
//                     that is ignored at start stays ignored, as nohup asks for SIGHUP.
//   CloseOnEndSignal  once the window exists: a noted signal, also one noted before, closes it
//                     from the event loop and ends every running event loop (an error box's
//                     too), so that the program goes on to its normal end
#pragma once

class QWidget;

void CatchEndSignals();
void CloseOnEndSignal(QWidget& window);
