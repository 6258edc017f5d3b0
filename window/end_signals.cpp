#include "window/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read end, write end; -1 until the signals are caught.
int notes[2] = {-1, -1};
bool closing = false;

void NoteSignal(int signal) {
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    // A full pipe already holds a note, and one is enough.
    if (::write(notes[1], &number, 1) < 0) {
    }
    errno = savedErrno;
}

}  // namespace

void CatchEndSignals() {
    if (notes[0] >= 0) return;
    // Without a pipe the signals keep their default action, as before.
    if (::pipe2(notes, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // no system call of the toolkit's or ours fails with EINTR
    for (const int signal : kEndSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void CloseOnEndSignal(QWidget& window) {
    if (notes[0] < 0) return;
    auto* notifier = new QSocketNotifier(notes[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char noted[16];
        while (::read(notes[0], noted, sizeof noted) > 0) {
        }
        // The close pumps events while it drains the port: a second signal must not start it
        // again from inside.
        if (closing) return;
        closing = true;
        window.close();
        QCoreApplication::exit(0);
    });
}
