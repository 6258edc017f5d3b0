#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/common_options.h"
#include "cli/heartbeat_start.h"
#include "cli/records.h"
#include "cli/subcommand_line.h"
#include "cli/subcommands.h"
#include "cli/usage.h"
#include "licence.h"
#include "link/link.h"
#include "link/port_report.h"
#include "operations/heartbeat.h"
#include "operations/heartbeat_start.h"
#include "operations/port_choice.h"
#include "record/device_name.h"
#include "standard_streams.h"
#include "startup_window.h"

#ifndef RIZ_VERSION
#define RIZ_VERSION "0"
#endif

namespace {

// The scan as every run makes it: it stops at a port that another rizconfig holds, which is the
// port found, and tells whether that one can be reached.
int ReportPorts(const std::optional<PinnedDevice>& pinned) {
    const PortAcquisition port = AcquirePort(pinned);
    std::fputs(PortReport(LastScanAttempts()).c_str(), stdout);
    ReleasePort();
    if (port.outcome != PortAcquisition::Outcome::Held) return port.status;
    const RelayHolder& holder = port.holder->Holder();
    if (!holder.trusted) {
        std::printf("%s: its relay is held by %s, which may not use the device: not asked\n",
                    PortName(port.port).c_str(), HolderText(holder).c_str());
        return kExitBusy;
    }
    std::printf("%s: held by %s, which is reachable: heartbeats and subcommands go through it\n",
                PortName(port.port).c_str(), HolderText(holder).c_str());
    return kExitDone;
}

int RunWithoutSubcommand(const CommandLine& commandLine, int argc, char** argv) {
    std::optional<PinnedDevice> pinned;
    if (const int wrong = ApplyCommonOptions(
            commandLine.portsGiven ? std::optional(commandLine.portsDirectory) : std::nullopt,
            commandLine.deviceGiven ? std::optional(commandLine.device) : std::nullopt, pinned))
        return wrong;
    if (commandLine.portsReport) return ReportPorts(pinned);

    // Written here, or by the rizconfig that holds the port; the window only without either.
    if (IsAliveArgument(commandLine.firstArgument)) {
        // In the autostart mode a heartbeat would arm a held device again: none goes out, and
        // the scheduler's run has done what it should. A run pinned to another board feeds it;
        // a scan, which may reach the held board, sends nothing.
        if (const std::optional<HoldRecord> hold = HeldNow();
            hold && (!pinned || HoldsDevice(*hold, DeviceRecordName(pinned->path)))) {
            TellHeld(*hold);
            return kExitDone;
        }
        if (const std::optional<int> status = SendHeartbeatStart(pinned)) {
            if (*status == kExitDone) RecordHeartbeatNow();
            return *status;
        }
    }
    return StartWindow(commandLine, argc, argv);
}

}  // namespace

int RunRizconfig(int argc, char** argv) {
    UseBinaryStandardStreams();
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    // A subcommand word first: the whole line is the strict parser's.
    const bool subcommand =
        commandLine.haveFirstArgument && SubcommandNamed(commandLine.firstArgument).has_value();
    const SubcommandLine line = subcommand ? ParseSubcommandLine(argc, argv) : SubcommandLine{};
    const std::string& error = subcommand ? line.error : commandLine.error;
    if (!error.empty()) return UsageError(error);
    if (subcommand ? line.help : commandLine.help) {
        std::fputs(UsageText(), stdout);
        return kExitDone;
    }
    if (subcommand ? line.version : commandLine.version) {
        std::fputs("rizconfig " RIZ_VERSION "\n", stdout);
        std::fputs(kLicenceLines, stdout);
        return kExitDone;
    }
    if (subcommand) return RunSubcommandLine(line);
    return RunWithoutSubcommand(commandLine, argc, argv);
}
