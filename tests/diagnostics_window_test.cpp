// The port label's tooltip: the open device's path and what the scan met at each port, while
// the label's own text stays the window's.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <string>

#include "link/link.h"
#include "tests/support/sim_port.h"
#include "ui_config_window.h"
#include "window/config_window.h"

namespace {

TEST(PortLabelTooltip, ShowsTheOpenDeviceAndTheScanThenOnlyTheScanOnceClosed) {
    SimPort sim(5);
    TForm5 window(QString{});
    QLabel& label = *window.ui().Label1;
    const std::string device = sim.ports().comPath(5) + " -> " +
                               std::filesystem::canonical(sim.ports().comPath(5)).string();
    const std::string scan =
        "Last scan:\nCOM50..COM6: no such device\nCOM5 (" + device + "): opened";

    EXPECT_EQ(label.text(), QStringLiteral("Open COM port: 5"));
    EXPECT_EQ(label.toolTip().toStdString(), device + "\n\n" + scan);

    window.ui().Button3->click();  // "Close port"
    EXPECT_EQ(label.text(), QStringLiteral("COM port not open"));
    EXPECT_EQ(label.toolTip().toStdString(), scan);
}

}  // namespace
