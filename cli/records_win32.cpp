// Windows keeps no state record yet: nothing is recorded, no hold lasts, and show finds no
// record of an earlier boot.
#include "cli/device_report.h"
#include "cli/records.h"

void Record(const StateChange&) {}

void RecordHeartbeatNow() {}

std::optional<HoldRecord> HeldNow() {
    return std::nullopt;
}

std::string HeldUntilText(const HoldRecord&) {
    return {};
}

void TellHeld(const HoldRecord&) {}

void CancelHoldTimer() {}

void EndHoldByStart(const std::string&) {}

SettingsRecord SettingsRecordOf(int waiting, int reset, int startMode, int delay) {
    return SettingsRecord{waiting, reset, startMode, delay, Now()};
}

State AddMachineRecord(DeviceReport& report, const std::optional<SettingsRecord>&) {
    report.lastBootText = "no record of an earlier boot";
    return {};
}
