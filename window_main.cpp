// rizconfig-window: the configuration window. rizconfig hands the process over to it, with the
// same arguments, when the window is to be shown.
#include <sys/prctl.h>

#include <unistd.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/heartbeat_start.h"
#include "command_line.h"
#include "link/port_report.h"
#include "link/port_table.h"
#include "operations/heartbeat.h"
#include "operations/heartbeat_start.h"
#include "window/config_window.h"
#include "window/display_loss.h"
#include "window/end_signals.h"

namespace {

QtMessageHandler toolkitHandler = nullptr;
bool heartbeatStart = false;

// What the toolkit says while it starts: held back, since a display that cannot be reached
// makes it say its reasons in several lines before it gives up, and the user is to get one.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> held;

// "DISPLAY=:4049", and any other display variable that is set: what could not be reached.
std::string DisplaysNamed() {
    std::string named;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        if (!named.empty()) named += ", ";
        named += std::string(variable) + "=" + value;
    }
    return named;
}

// A display that is named but cannot be reached makes the toolkit give up with a fatal
// message and a core dump; the user gets one clear line and a status instead. A heartbeat
// start ends as where no display is named: its heartbeat, or the line that says why none.
void NoWindowWithoutDisplay(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type != QtFatalMsg) {
        held.push_back({type, QByteArray(context.category ? context.category : ""), message});
        return;
    }
    if (heartbeatStart) ::_exit(HeartbeatStartWithoutWindow());
    std::fprintf(stderr, "rizconfig: no display to show the window on (cannot reach %s)\n",
                 DisplaysNamed().c_str());
    ::_exit(kExitNoDisplay);
}

// The toolkit started: what it said meanwhile goes out as it would have.
void SayHeldMessages() {
    for (const HeldMessage& message : std::exchange(held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Keep the name rizconfig in process lists and in the port report's "held by".
    ::prctl(PR_SET_NAME, "rizconfig");
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (!DisplayAvailable()) return kExitNoDisplay;
    UsePortsDirectory(commandLine.portsDirectory);
    // From here a SIGTERM, SIGINT or SIGHUP waits for the window, which it then closes.
    CatchEndSignals();
    heartbeatStart = IsAliveArgument(commandLine.firstArgument);
    toolkitHandler = qInstallMessageHandler(NoWindowWithoutDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    SayHeldMessages();
    const ReleasePortAtDisplayLoss releaseAtDisplayLoss(kExitDone);
    TForm5 window(QString::fromLocal8Bit(commandLine.firstArgument.c_str()));
    if (window.FinishedAtCreate()) {
        if (window.StartupHeartbeatWritten()) return kExitDone;
        // The scan kept the port that opened as its last attempt.
        const HeartbeatResult result = NotWritten(PortName(LastScanAttempts().back()));
        std::fprintf(stderr, "rizconfig: %s\n", result.line.c_str());
        return result.status;
    }
    CloseOnEndSignal(window);
    window.show();
    application.exec();
    return kExitDone;
}
