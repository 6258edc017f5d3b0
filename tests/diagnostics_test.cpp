// The port diagnostics on real pseudo-terminals: a missing port, one held by another holder, one
// the user may not open (checked as the user nobody), one that opens; the heartbeat start's exit
// statuses as a scheduler sees them; the systemd units and the install.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/link.h"
#include "link/port_report.h"
#include "link/port_table.h"
#include "startup.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// A temporary directory that other users may enter, so a scan run as nobody reaches its links.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rizdiag-XXXXXX").string();
        path_ = fs::canonical(::mkdtemp(pattern.data())).string();
        ::chmod(path_.c_str(), 0755);
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string com(int n) const { return path_ + "/COM" + std::to_string(n); }

private:
    std::string path_;
};

// A pseudo-terminal whose slave stands for a serial device; the master stays open so that the
// slave does not hang up.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master_);
        ::unlockpt(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        slave_ = ::ptsname(master_);
    }
    ~Pty() { ::close(master_); }
    const std::string& slave() const { return slave_; }
    int master() const { return master_; }

private:
    int master_ = -1;
    std::string slave_;
};

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string OwnName() {
    std::string name = ReadFile("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

void Scan(int startNumber) {
    PortNumber = startNumber;
    OpenFirstComPort(PortNumber);
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override { UsePortsDirectory(dir.path()); }
    void TearDown() override {
        ReleasePort();
        UsePortsDirectory("");
    }
    TempDir dir;
};

TEST_F(ScanTest, ReportsEachPortFromTheHighestDownAndStopsAtTheOneThatOpens) {
    std::ofstream(dir.com(8)) << "not a tty";
    Pty held, free;
    fs::create_symlink(held.slave(), dir.com(7));
    fs::create_symlink(free.slave(), dir.com(4));
    const OpenAttempt holder = OpenSerialDevice(dir.com(7));
    ASSERT_EQ(holder.outcome, OpenOutcome::Opened);

    Scan(kScanStartNumber);
    // The holder is looked up when the report is made, so it still holds the port then.
    const std::string report = PortReport(LastScanAttempts());
    const std::string openTooltip = PortTooltip(true, LastScanAttempts());
    const std::string closedTooltip = PortTooltip(false, LastScanAttempts());
    CloseSerialDevice(holder.fd);

    ASSERT_TRUE(PortOpen);
    EXPECT_EQ(PortNumber, 4);
    const std::string opened = dir.com(4) + " -> " + free.slave();
    EXPECT_EQ(report,
              "COM50..COM9: no such device\n"
              "COM8 (" +
                  dir.com(8) +
                  "): not a serial device\n"
                  "COM7 (" +
                  dir.com(7) + " -> " + held.slave() + "): busy (held by " +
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
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNobody) != 0 ||
            ::setuid(kNobody) != 0)
            ::_exit(2);
        Scan(start);
        const NoPortReason reason = WhyNoPortOpened(LastScanAttempts());
        const std::string out = std::to_string(static_cast<int>(reason.cause)) + "\n" +
                                reason.line + "\n" + PortReport(LastScanAttempts());
        const bool written =
            ::write(pipeEnds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    std::istringstream lines(ReadAll(pipeEnds[0]));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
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
    Pty pty;
    fs::create_symlink(pty.slave(), dir.com(3));
    ASSERT_EQ(::chmod(pty.slave().c_str(), GetParam().mode), 0);
    struct stat device {};
    ASSERT_EQ(::stat(pty.slave().c_str(), &device), 0);
    const group* entry = ::getgrgid(device.st_gid);
    const std::string groupName = entry ? entry->gr_name : std::to_string(device.st_gid);
    std::string advice = GetParam().advice;
    for (std::size_t at; (at = advice.find("{G}")) != std::string::npos;)
        advice.replace(at, 3, groupName);

    const std::vector<gid_t> groups =
        GetParam().inGroup ? std::vector<gid_t>{device.st_gid} : std::vector<gid_t>{};
    const NobodyScan scan = ScanAsNobody(3, groups);

    const std::string line = "COM3 (" + dir.com(3) + " -> " + pty.slave() +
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
struct ToolRun {
    int status = -1;
    std::string out, err;
};

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd,
            int errFd, bool asNobody) {
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (asNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

ToolRun RunTool(const std::vector<std::string>& args, bool asNobody = false) {
    TempDir outputs;
    const std::string outPath = outputs.path() + "/out", errPath = outputs.path() + "/err";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::vector<std::string> argv{RIZCONFIG_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t child = Spawn(argv, {"PATH=/usr/bin:/bin", "HOME=/tmp"}, outFd, errFd, asNobody);
    ::close(outFd);
    ::close(errFd);
    ToolRun run;
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

// Waits for a condition with a generous limit; it only bounds a failing test.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(HeartbeatStart, WithoutDisplayOrPortSaysWhyAndEndsWithItsStatus) {
    TempDir dir;
    EXPECT_EQ(RunTool({"--ports", dir.path(), "/ALIVE"}).status, kExitNoDevice);
    const ToolRun none = RunTool({"--ports", dir.path(), "/alive"});
    EXPECT_EQ(none.status, kExitNoDevice);
    EXPECT_EQ(none.err, "rizconfig: no heartbeat sent: no serial device from COM50 down to COM2\n");

    Pty pty;
    fs::create_symlink(pty.slave(), dir.com(5));
    if (::geteuid() == 0) {
        ::chmod(pty.slave().c_str(), 0600);
        const ToolRun denied = RunTool({"--ports", dir.path(), "/ALIVE"}, true);
        if (denied.status == 127) GTEST_SKIP() << "nobody may not run " << RIZCONFIG_EXE;
        EXPECT_EQ(denied.status, kExitPermissionDenied) << denied.err;
        EXPECT_NE(denied.err.find("rizconfig: no heartbeat sent: COM5 (" + dir.com(5) + " -> " +
                                  pty.slave() + "): permission denied (device group "),
                  std::string::npos)
            << denied.err;
        ::chmod(pty.slave().c_str(), 0620);
    }

    // The device answers and reads all the time, as the simulated one does.
    TempDir simDir;
    const std::string simLog = simDir.path() + "/log";
    const int sink = ::open(simLog.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const pid_t sim = Spawn({RIZSIM_EXE, "--ports", simDir.path(), "--com", "9"}, {"HOME=/tmp"},
                            sink, sink, false);
    ::close(sink);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(simDir.path() + "/COM9"); }));
    const ToolRun sent = RunTool({"--ports", simDir.path(), "/ALIVE"});
    const bool received =
        WaitUntil([&] { return ReadFile(simLog).find("recv $WD") != std::string::npos; });
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    EXPECT_EQ(sent.status, kExitDone) << sent.err;
    EXPECT_EQ(sent.err, "");
    EXPECT_TRUE(received) << ReadFile(simLog);
}

TEST(HeartbeatStart, APortHeldByAnotherCopyOfTheToolIsBusyAndNamesIt) {
    TempDir dir, outputs;
    Pty pty;
    fs::create_symlink(pty.slave(), dir.com(5));
    const int sink =
        ::open((outputs.path() + "/log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const pid_t holder =
        Spawn({RIZCONFIG_EXE, "--ports", dir.path()},
              {"QT_QPA_PLATFORM=offscreen", "HOME=/tmp", "XDG_RUNTIME_DIR=" + outputs.path()}, sink,
              sink, false);
    ::close(sink);
    // It has the port once its configuration query arrives, two seconds after the start.
    std::string received;
    const bool held = WaitUntil([&] {
        char bytes[64];
        const ssize_t got = ::read(pty.master(), bytes, sizeof bytes);
        if (got > 0) received.append(bytes, static_cast<size_t>(got));
        return received.find("C?") != std::string::npos;
    });

    const ToolRun report = RunTool({"--ports", dir.path(), "--ports-report"});
    const ToolRun alive = RunTool({"--ports", dir.path(), "/ALIVE"});
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);

    ASSERT_TRUE(held) << ReadFile(outputs.path() + "/log");
    const std::string line = "COM5 (" + dir.com(5) + " -> " + pty.slave() + "): busy (held by " +
                             std::to_string(holder) + " rizconfig)";
    EXPECT_EQ(report.status, kExitBusy);
    EXPECT_EQ(report.out,
              "COM50..COM6: no such device\n" + line + "\nCOM4..COM2: no such device\n");
    EXPECT_EQ(alive.status, kExitBusy);
    EXPECT_EQ(alive.err, "rizconfig: no heartbeat sent: " + line + "\n");
}

TEST(HeartbeatStart, HelpNamesItAndEveryExitStatus) {
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, kExitDone);
    for (const char* text :
         {"/ALIVE", "--ports-report", "  3  no port opened: no serial device",
          "  4  no port opened: permission denied", "  5  no port opened: a port is busy"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

// The service and timer as installed, checked by systemd's own parser.
TEST(Units, PassSystemdAnalyzeVerify) {
    if (std::system("systemd-analyze --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not available";
    TempDir dir;
    std::string service = ReadFile(BUILD_DIR "/dist/rizconfig-alive.service");
    ASSERT_FALSE(service.empty());
    // The installed binary is not there yet: point the copy at the built one.
    const auto execStart = service.find("ExecStart=");
    ASSERT_NE(execStart, std::string::npos);
    service.replace(execStart, service.find('\n', execStart) - execStart,
                    "ExecStart=" RIZCONFIG_EXE " /ALIVE");
    std::ofstream(dir.path() + "/rizconfig-alive.service") << service;
    fs::copy_file(BUILD_DIR "/dist/rizconfig-alive.timer", dir.path() + "/rizconfig-alive.timer");

    const std::string command = "systemd-analyze verify --man=no " + dir.path() +
                                "/rizconfig-alive.service " + dir.path() +
                                "/rizconfig-alive.timer > " + dir.path() + "/out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // It warns about what it ignores and still succeeds, so any output is a fault.
    EXPECT_EQ(ReadFile(dir.path() + "/out"), "");
}

TEST(Install, PutsEveryFileUnderThePrefix) {
    TempDir stage;
    const std::string command = "DESTDIR=" + stage.path() +
                                " " CMAKE_COMMAND_PATH " --install " BUILD_DIR " > " +
                                stage.path() + "/log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(stage.path() + "/log");
    const fs::path root = fs::path(stage.path()) / fs::path(INSTALL_PREFIX).relative_path();
    const std::string bin = INSTALL_BINDIR, share = INSTALL_DATADIR;
    const std::vector<std::string> files{bin + "/rizconfig",
                                         bin + "/rizsim",
                                         std::string(INSTALL_LIBEXECDIR) +
                                             "/rizconfig/rizconfig-window",
                                         share + "/applications/rizconfig.desktop",
                                         share + "/icons/hicolor/scalable/apps/rizconfig.svg",
                                         std::string(INSTALL_MANDIR) + "/man1/rizconfig.1",
                                         "lib/systemd/system/rizconfig-alive.service",
                                         "lib/systemd/system/rizconfig-alive.timer",
                                         share + "/rizconfig/udev/70-rizconfig.rules",
                                         std::string(INSTALL_DOCDIR) + "/install.md"};
    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;

    // The service starts the program where the install put it.
    const std::string service = ReadFile(root / "lib/systemd/system/rizconfig-alive.service");
    const std::string exec =
        "ExecStart=" + (fs::path(INSTALL_PREFIX) / bin / "rizconfig").string() + " /ALIVE\n";
    EXPECT_NE(service.find(exec), std::string::npos) << service;

    // The installed program finds its window program: with no port, the window comes up and
    // runs until the time limit ends it, instead of the line that it cannot be started.
    TempDir ports;
    const std::string window = "QT_QPA_PLATFORM=offscreen timeout 2 " +
                               (root / bin / "rizconfig").string() + " --ports " + ports.path() +
                               " > " + stage.path() + "/window 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(window.c_str())), 124) << ReadFile(stage.path() + "/window");
}

}  // namespace
