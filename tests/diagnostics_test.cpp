// The port diagnostics on real pseudo-terminals: a missing port, one held by another holder, one
// the user may not open (checked as the user nobody), one that opens; the heartbeat start's exit
// statuses as a scheduler sees them; the systemd units and the install.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/link.h"
#include "link/port_report.h"
#include "link/port_table.h"
#include "startup.h"
#include "tests/support/as_nobody.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/poll_until.h"
#include "tests/support/ports_directory.h"
#include "tests/support/pty_port.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Every wait below only bounds a failing test.
constexpr auto kLimit = 30s;

std::string OwnName() {
    std::string name = ReadFile("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

class ScanTest : public ::testing::Test {
protected:
    void TearDown() override { ReleasePort(); }
    PortsDirectory dir;
};

TEST_F(ScanTest, ReportsEachPortFromTheHighestDownAndStopsAtTheOneThatOpens) {
    std::ofstream(dir.comPath(8)) << "not a tty";
    PtyPort held(dir, 7), free(dir, 4);
    const OpenAttempt holder = OpenSerialDevice(dir.comPath(7));
    ASSERT_EQ(holder.outcome, OpenOutcome::Opened);

    Scan(kScanStartNumber);
    // The holder is looked up when the report is made, so it still holds the port then.
    const std::string report = PortReport(LastScanAttempts());
    const std::string openTooltip = PortTooltip(true, LastScanAttempts());
    const std::string closedTooltip = PortTooltip(false, LastScanAttempts());
    CloseSerialDevice(holder.fd);

    ASSERT_TRUE(PortOpen);
    EXPECT_EQ(PortNumber, 4);
    const std::string opened = dir.comPath(4) + " -> " + free.slavePath();
    EXPECT_EQ(report,
              "COM50..COM9: no such device\n"
              "COM8 (" +
                  dir.comPath(8) +
                  "): not a serial device\n"
                  "COM7 (" +
                  dir.comPath(7) + " -> " + held.slavePath() + "): busy (held by " +
                  std::to_string(::getpid()) + " " + OwnName() +
                  ")\n"
                  "COM6..COM5: no such device\n"
                  "COM4 (" +
                  opened + "): opened\n");
    const std::string scan = "Last scan:\n" + report.substr(0, report.size() - 1);
    EXPECT_EQ(openTooltip, opened + "\n\n" + scan);
    EXPECT_EQ(closedTooltip, scan);
}

TEST_F(ScanTest, WithNothingThereEveryPortIsMissingAndNoDeviceIsTheCause) {
    Scan(kScanStartNumber);
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(PortReport(LastScanAttempts()), "COM50..COM2: no such device\n");
    const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
    EXPECT_EQ(reason.cause, NoPortCause::NoDevice);
    EXPECT_EQ(reason.line, "no serial device from COM50 down to COM2");
}

// Runs a scan from COM<start> as nobody in a child process and hands back the report and the
// cause; root opens every device, so permissions can only be seen as another user.
struct NobodyScan {
    std::string report;
    std::string reasonLine;
    int cause = -1;
};

NobodyScan ScanAsNobody(int start, const std::vector<gid_t>& groups) {
    const NobodyRun run = RunAsNobody(groups, [start] {
        Scan(start);
        const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
        return std::to_string(static_cast<int>(reason.cause)) + "\n" + reason.line + "\n" +
               PortReport(LastScanAttempts());
    });
    EXPECT_TRUE(run.succeeded()) << "child status " << run.status;
    std::istringstream lines(run.output);
    NobodyScan result;
    std::string cause;
    std::getline(lines, cause);
    std::getline(lines, result.reasonLine);
    result.report = lines.str().substr(static_cast<size_t>(lines.tellg()));
    result.cause = cause.empty() ? -1 : std::stoi(cause);
    return result;
}

struct PermissionCase {
    const char* name;
    mode_t mode;
    bool inGroup;
    const char* advice;  // after "permission denied (device group {G}; you are "
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class PermissionTest : public ScanTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTest, NamesTheGroupAndWhatToDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    PtyPort pty(dir, 3);
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), GetParam().mode), 0);
    struct stat device {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &device), 0);
    const group* entry = ::getgrgid(device.st_gid);
    const std::string groupName = entry ? entry->gr_name : std::to_string(device.st_gid);
    std::string advice = GetParam().advice;
    for (std::size_t at; (at = advice.find("{G}")) != std::string::npos;)
        advice.replace(at, 3, groupName);

    const std::vector<gid_t> groups =
        GetParam().inGroup ? std::vector<gid_t>{device.st_gid} : std::vector<gid_t>{};
    const NobodyScan scan = ScanAsNobody(3, groups);

    const std::string line = "COM3 (" + dir.comPath(3) + " -> " + pty.slavePath() +
                             "): permission denied (device group " + groupName + "; you are " +
                             advice + ")";
    EXPECT_EQ(scan.report, line + "\nCOM2: no such device\n");
    EXPECT_EQ(scan.reasonLine, line);
    EXPECT_EQ(scan.cause, static_cast<int>(NoPortCause::PermissionDenied));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionTest,
    ::testing::Values(
        PermissionCase{
            "GroupMayUseIt", 0660, false,
            "not in it: add yourself to group {G} and log in again: sudo usermod -aG {G} "
            "nobody"},
        PermissionCase{"NobodyMayUseIt", 0000, false,
                       "not in it, and its mode 0000 does not let the group read and write it: "
                       "a udev rule with TAG+=\"uaccess\" gives you access"},
        PermissionCase{"InTheGroupButModeShutsIt", 0000, true,
                       "in it, but its mode 0000 does not let the group read and write it: a "
                       "udev rule with TAG+=\"uaccess\" gives you access"}),
    [](const auto& info) { return std::string(info.param.name); });

// The built program, run as a scheduler runs it: no display, a clean environment.
ProgramRun RunTool(const std::vector<std::string>& args, bool asNobody = false) {
    std::vector<std::string> argv{RIZCONFIG_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {"PATH=/usr/bin:/bin", "HOME=/tmp"}, kLimit, asNobody);
}

TEST(HeartbeatStart, WithoutDisplayOrPortSaysWhyAndEndsWithItsStatus) {
    TempDir dir;
    EXPECT_EQ(RunTool({"--ports", dir.path(), "/ALIVE"}).exitCode(), kExitNoDevice);
    const ProgramRun none = RunTool({"--ports", dir.path(), "/alive"});
    EXPECT_EQ(none.exitCode(), kExitNoDevice);
    EXPECT_EQ(none.err, "rizconfig: no heartbeat sent: no serial device from COM50 down to COM2\n");

    // The device answers and reads all the time, as the simulated one does.
    TempDir simDir;
    const std::string simLog = simDir.path() + "/log";
    ChildProgram sim({RIZSIM_EXE, "--ports", simDir.path(), "--com", "9"}, {"HOME=/tmp"}, simLog,
                     simLog);
    EXPECT_TRUE(PollUntil([&] { return fs::exists(simDir.path() + "/COM9"); }, kLimit));
    const ProgramRun sent = RunTool({"--ports", simDir.path(), "/ALIVE"});
    const bool received =
        PollUntil([&] { return ReadFile(simLog).find("recv $WD") != std::string::npos; }, kLimit);
    EXPECT_EQ(Describe(sim.Terminate(kLimit)), Exited(0)) << ReadFile(simLog);
    EXPECT_EQ(sent.exitCode(), kExitDone) << sent.err;
    EXPECT_EQ(sent.err, "");
    EXPECT_TRUE(received) << ReadFile(simLog);
}

TEST(HeartbeatStart, APortTheUserMayNotOpenIsNamedWithItsStatus) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    PtyPort pty(dir, 5);
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0600), 0);
    const ProgramRun denied = RunTool({"--ports", dir.path(), "/ALIVE"}, true);
    ASSERT_NE(denied.exitCode(), 127) << "nobody may not run " << RIZCONFIG_EXE;
    EXPECT_EQ(denied.exitCode(), kExitPermissionDenied) << denied.err;
    EXPECT_NE(denied.err.find("rizconfig: no heartbeat sent: COM5 (" + dir.comPath(5) + " -> " +
                              pty.slavePath() + "): permission denied (device group "),
              std::string::npos)
        << denied.err;
}

// The report names the copy that holds the port; the heartbeat start has that copy write it.
TEST(HeartbeatStart, APortHeldByAnotherCopyOfTheToolIsReportedBusyAndFedThroughIt) {
    TempDir dir, outputs;
    PtyPort pty(dir, 5);
    const std::string log = outputs.path() + "/log";
    ChildProgram holder(
        {RIZCONFIG_EXE, "--ports", dir.path()},
        {"QT_QPA_PLATFORM=offscreen", "HOME=/tmp", "XDG_RUNTIME_DIR=" + outputs.path()}, log, log);
    // It has the port once its configuration query arrives, two seconds after the start.
    std::string received;
    const bool held = PollUntil(
        [&] {
            char bytes[64];
            const ssize_t got = ::read(pty.master(), bytes, sizeof bytes);
            if (got > 0) received.append(bytes, static_cast<size_t>(got));
            return received.find("C?") != std::string::npos;
        },
        kLimit);

    const ProgramRun report = RunTool({"--ports", dir.path(), "--ports-report"});
    const ProgramRun alive = RunTool({"--ports", dir.path(), "/ALIVE"});
    const bool heartbeat = PollUntil(
        [&] {
            char bytes[64];
            const ssize_t got = ::read(pty.master(), bytes, sizeof bytes);
            if (got > 0) received.append(bytes, static_cast<size_t>(got));
            return received.find("$WD") != std::string::npos;
        },
        kLimit);
    // Its end is checked too: a sanitizer's report at its shutdown is a failure.
    EXPECT_EQ(Describe(holder.Terminate(kLimit)), Exited(0)) << ReadFile(log);

    ASSERT_TRUE(held) << ReadFile(log);
    const std::string line = "COM5 (" + dir.comPath(5) + " -> " + pty.slavePath() +
                             "): busy (held by " + std::to_string(holder.pid()) + " rizconfig)";
    // The scan stops at the port a rizconfig holds, as every run's does: that is the port.
    EXPECT_EQ(report.exitCode(), kExitDone);
    EXPECT_EQ(report.out, "COM50..COM6: no such device\n" + line + "\nCOM5 (" + dir.comPath(5) +
                              " -> " + pty.slavePath() + "): held by " +
                              std::to_string(holder.pid()) +
                              " rizconfig, which is reachable: heartbeats and subcommands go "
                              "through it\n");
    EXPECT_EQ(alive.exitCode(), kExitDone) << alive.err;
    EXPECT_EQ(alive.err, "");
    EXPECT_TRUE(heartbeat) << received;
}

TEST(HeartbeatStart, HelpNamesItAndEveryExitStatus) {
    const ProgramRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode(), kExitDone);
    for (const char* text :
         {"/ALIVE", "--ports-report", "  3  no port opened: no serial device",
          "  4  no port opened: permission denied", "  5  no port opened: a port is busy",
          "  8  the heartbeat was not written"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

// Whether the process has a handler of its own for SIGTERM, as its status in /proc says.
bool CatchesTerminate(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

TEST(Install, PutsEveryFileUnderThePrefix) {
    TempDir stage;
    const std::string command = "DESTDIR=" + stage.path() +
                                " " CMAKE_COMMAND_PATH " --install " BUILD_DIR " > " +
                                stage.path() + "/log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(stage.path() + "/log");
    const fs::path root = fs::path(stage.path()) / fs::path(INSTALL_PREFIX).relative_path();
    const std::string bin = INSTALL_BINDIR, share = INSTALL_DATADIR;
    const std::vector<std::string> files{
        bin + "/rizconfig",
        bin + "/rizsim",
        std::string(INSTALL_LIBEXECDIR) + "/rizconfig/rizconfig-window",
        share + "/applications/rizconfig.desktop",
        share + "/icons/hicolor/scalable/apps/rizconfig.svg",
        std::string(INSTALL_MANDIR) + "/man1/rizconfig.1",
        "lib/systemd/system/rizconfig-alive.service",
        "lib/systemd/system/rizconfig-alive.timer",
        share + "/rizconfig/udev/70-rizconfig.rules",
        std::string(INSTALL_DOCDIR) + "/install.md"};
    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;

    // The service starts the program where the install put it, with the options of the
    // device to pin from its environment file.
    const std::string service = ReadFile(root / "lib/systemd/system/rizconfig-alive.service");
    const std::string exec =
        "ExecStart=" + (fs::path(INSTALL_PREFIX) / bin / "rizconfig").string() +
        " $RIZCONFIG_OPTIONS /ALIVE\n";
    EXPECT_NE(service.find(exec), std::string::npos) << service;

    // The installed program finds its window program where the install put it: with no port,
    // it hands the process to the installed rizconfig-window, whose window then closes at
    // SIGTERM with status 0. A program that only hangs fails here.
    TempDir ports, outputs;
    const std::string log = outputs.path() + "/window";
    const fs::path windowProgram = root / INSTALL_LIBEXECDIR / "rizconfig" / "rizconfig-window";
    ChildProgram window(
        {(root / bin / "rizconfig").string(), "--ports", ports.path()},
        {"QT_QPA_PLATFORM=offscreen", "HOME=/tmp", "XDG_RUNTIME_DIR=" + outputs.path()}, log, log);
    const std::string exe = "/proc/" + std::to_string(window.pid()) + "/exe";
    std::error_code error;
    // Asked to end only once the window program takes SIGTERM as its request to close.
    EXPECT_TRUE(PollUntil(
        [&] {
            return (fs::read_symlink(exe, error) == windowProgram &&
                    CatchesTerminate(window.pid())) ||
                   window.Ended();
        },
        kLimit))
        << ReadFile(log);
    EXPECT_EQ(fs::read_symlink(exe, error), windowProgram) << ReadFile(log);
    EXPECT_EQ(Describe(window.Terminate(kLimit)), Exited(0)) << ReadFile(log);
}

}  // namespace
