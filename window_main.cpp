// rizconfig-window: the configuration window. rizconfig hands the process over to it, with the
// same arguments, when the window is to be shown.
#include <sys/prctl.h>

#include <QApplication>

#include "command_line.h"
#include "link/port_table.h"
#include "window/config_window.h"

int main(int argc, char** argv) {
    // Keep the name rizconfig in process lists and in the port report's "held by".
    ::prctl(PR_SET_NAME, "rizconfig");
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (!DisplayAvailable()) return kExitNoDisplay;
    UsePortsDirectory(commandLine.portsDirectory);
    QApplication application(argc, argv);
    TForm5 window(QString::fromLocal8Bit(commandLine.firstArgument.c_str()));
    if (window.FinishedAtCreate()) return kExitDone;
    window.show();
    application.exec();
    return kExitDone;
}
