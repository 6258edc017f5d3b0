// show on Windows reads no earlier boot's end: how a boot ended is judged from the Linux
// journal, which Windows does not have.
#include "cli/device_report.h"
#include "cli/records.h"

State AddMachineRecord(DeviceReport& report, const std::optional<SettingsRecord>&) {
    report.lastBootText = "no record of an earlier boot";
    return {};
}
