// Floor of the window: a minimal Qt Widgets window of the tool's size and title, nothing in
// it. With --poll PORT_PATH it also asks the device for its cycle state every 100 ms, the
// plainest way a Qt program can: the floor of the tool's idle polling. With --text it shows one
// line of text, which is what loading the font machinery costs on top of the empty window.
//   floor_window [--poll PORT_PATH | --text]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "link/frames.h"

namespace {

// One cycle-state exchange: the query out, then up to 50 ms for the reply, read in one go.
void Exchange(int fd) {
    (void)!::write(fd, frames::kCycleQuery.data(), frames::kCycleQuery.size());
    pollfd waiting{fd, POLLIN, 0};
    char reply[64];
    if (::poll(&waiting, 1, 50) > 0) (void)!::read(fd, reply, sizeof reply);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("rizbench floor window"));
    window.setFixedSize(353, 248);

    if (argc == 2 && std::strcmp(argv[1], "--text") == 0) {
        new QLabel(QStringLiteral("Waiting for read ..."), &window);
    }

    QTimer poller;
    int fd = -1;
    if (argc == 3 && std::strcmp(argv[1], "--poll") == 0) {
        fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 1;
        termios line{};
        ::tcgetattr(fd, &line);
        ::cfmakeraw(&line);
        ::tcsetattr(fd, TCSANOW, &line);
        poller.setInterval(100);
        QObject::connect(&poller, &QTimer::timeout, [fd] { Exchange(fd); });
        poller.start();
    }
    window.show();
    const int status = application.exec();
    if (fd >= 0) ::close(fd);
    return status;
}
