// The built programs end to end, as a user or a scheduler runs them: rizconfig against the
// rizsim program on a ports directory, with no display at all, and under Xvfb where the window
// is found by its caption and closed with a click on "Close" as a user would, or ended by a
// signal or the end of its X session.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "startup.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

#ifndef RIZCONFIG_PATH
#error "RIZCONFIG_PATH names the built rizconfig"
#endif
#ifndef RIZSIM_PATH
#error "RIZSIM_PATH names the built rizsim"
#endif
#ifndef RUN_SCRIPT_PATH
#error "RUN_SCRIPT_PATH names the project's run script"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCaption = "ZodadAva RIZ config";
// The middle of "Close" (Button1 at 287,215, 57 x 25) in the window's client area.
constexpr int kCloseX = 315;
constexpr int kCloseY = 227;
// Every wait below only bounds a failing test; none of them measures the program.
constexpr auto kLimit = 60s;

// This process's environment without any display, plus `extra` NAME=VALUE entries.
std::vector<std::string> EnvironmentWithoutDisplay(const std::vector<std::string>& extra = {}) {
    return EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, extra);
}

// The rizsim program plugged in as COM<n> of `ports`; its log is its standard output.
class SimProgram {
public:
    SimProgram(const TempDir& work, const std::string& ports, int com = 5)
        : log_(work.path() + "/rizsim.log"),
          child_({RIZSIM_PATH, "--ports", ports, "--com", std::to_string(com)},
                 EnvironmentWithoutDisplay(), log_, work.path() + "/rizsim.err"),
          link_(ports + "/COM" + std::to_string(com)) {}

    bool Plugged() {
        return child_.Started() &&
               PollUntil([this] { return fs::exists(link_) || child_.Ended(); }, kLimit) &&
               fs::exists(link_);
    }
    // The frames received so far, as the log escapes them ("recv C?\n\r" gives "C?\n\r").
    std::vector<std::string> Received() const {
        std::vector<std::string> frames;
        for (const auto& line : Lines(ReadFile(log_))) {
            const auto at = line.find(" recv ");
            if (at != std::string::npos) frames.push_back(line.substr(at + 6));
        }
        return frames;
    }
    bool WaitToReceive(const std::string& frame) {
        return PollUntil(
            [&] {
                for (const auto& f : Received())
                    if (f == frame) return true;
                return false;
            },
            kLimit);
    }
    // Ends it, so that its log is complete.
    std::optional<int> Stop() { return child_.Terminate(kLimit); }
    std::string Log() const { return ReadFile(log_); }

private:
    std::string log_;
    ChildProgram child_;
    std::string link_;
};

// rizconfig with `args`, no display, to its end.
ProgramRun RunWithoutDisplay(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RIZCONFIG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, EnvironmentWithoutDisplay(), kLimit);
}

// --- The heartbeat start ---------------------------------------------------------------------

class HeartbeatStart : public ::testing::TestWithParam<const char*> {};

TEST_P(HeartbeatStart, DeliversExactlyOneHeartbeatWithNoDisplayAndExitsZero) {
    TempDir work;
    const std::string ports = work.path() + "/ports";
    SimProgram sim(work, ports);
    ASSERT_TRUE(sim.Plugged()) << sim.Log();

    const ProgramRun run = RunWithoutDisplay({GetParam(), "--ports", ports});
    EXPECT_EQ(Describe(run.status), Exited(kExitDone)) << run.err;
    EXPECT_EQ(run.err, "");

    // The program gave the device its time before letting go; the log is complete once the
    // device has ended.
    ASSERT_TRUE(sim.WaitToReceive("$WD")) << sim.Log();
    EXPECT_EQ(Describe(sim.Stop()), Exited(0));
    EXPECT_EQ(sim.Received(), std::vector<std::string>{"$WD"}) << sim.Log();
}

std::string LetterCaseName(const ::testing::TestParamInfo<const char*>& info) {
    constexpr const char* kNames[] = {"LowerCase", "UpperCase", "MixedCase"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(AnyLetterCase, HeartbeatStart,
                         ::testing::Values("/alive", "/ALIVE", "/Alive"), LetterCaseName);

// ./run in a tree of its own whose set-up and build steps are left out (./test has just done
// them), with the built programs as its build/.
std::string RunScriptWithoutSetup(const TempDir& work) {
    const fs::path tree = work.path() + "/tree";
    fs::create_directories(tree / "scripts");
    fs::copy_file(RUN_SCRIPT_PATH, tree / "run");
    for (const char* step : {"setup", "build"}) {
        std::ofstream(tree / "scripts" / step) << "#!/bin/sh\nexit 0\n";
        fs::permissions(tree / "scripts" / step, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::create_directory_symlink(fs::path(RIZCONFIG_PATH).parent_path(), tree / "build");
    return (tree / "run").string();
}

// --- No display: one line on stderr, never a toolkit abort --------------------------------------

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> args;  // before --ports DIR
    bool device;                    // the simulated device is plugged in as COM5
    int status;
    const char* line;  // the one line on stderr, without its end
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysWhyOnOneLineAndSendsNothing) {
    const NoDisplayCase& c = GetParam();
    TempDir work;
    const std::string ports = work.path() + "/ports";
    fs::create_directory(ports);
    std::optional<SimProgram> sim;
    if (c.device) {
        sim.emplace(work, ports);
        ASSERT_TRUE(sim->Plugged()) << sim->Log();
    }

    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--ports", ports});
    const ProgramRun run = RunWithoutDisplay(args);
    EXPECT_EQ(Describe(run.status), Exited(c.status));
    EXPECT_EQ(run.err, std::string(c.line) + "\n");

    if (sim) {
        EXPECT_EQ(Describe(sim->Stop()), Exited(0));
        EXPECT_EQ(sim->Received(), std::vector<std::string>{}) << sim->Log();
    }
}

constexpr const char* kNoDisplayLine =
    "rizconfig: no display to show the window on (DISPLAY is not set)\n"
    "rizconfig: without one, the subcommands do what the window does: show, set, start, stop, "
    "alive, watch (see rizconfig --help)";

INSTANTIATE_TEST_SUITE_P(
    Starts, NoDisplay,
    ::testing::Values(
        // Only "/ALIVE" selects the heartbeat start: these would open the window, and where
        // none can be shown they are a wrong command line, named so that a typo shows at once;
        // even with the device there nothing goes out.
        NoDisplayCase{"HyphenInsteadOfSlash",
                      {"-ALIVE"},
                      true,
                      kExitUsage,
                      "rizconfig: unknown option '-ALIVE' (and no display to show the window "
                      "on)\nTry 'rizconfig --help' for more information."},
        NoDisplayCase{"WithoutSlash",
                      {"ALIVE"},
                      true,
                      kExitUsage,
                      "rizconfig: unknown command 'ALIVE' (and no display to show the window "
                      "on)\nTry 'rizconfig --help' for more information."},
        NoDisplayCase{"NoArgumentNoPort", {}, false, kExitNoDisplay, kNoDisplayLine},
        NoDisplayCase{"HeartbeatStartNoPort",
                      {"/ALIVE"},
                      false,
                      kExitNoDevice,
                      "rizconfig: no heartbeat sent: no serial device from COM50 down to COM2"}),
    [](const auto& info) { return info.param.name; });

// A display that is named but cannot be reached: the toolkit would abort with a core dump, after
// lines of its own; the program ends with the no-display status and only its own line.
TEST(UnreachableDisplay, SaysSoOnOneLineInsteadOfAborting) {
    TempDir work;
    const std::string ports = work.path() + "/ports";
    fs::create_directory(ports);
    const std::string display = ":4049";  // no X server listens there
    ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4049"));
    const ProgramRun run = RunProgram({RIZCONFIG_PATH, "--ports", ports},
                                      EnvironmentWithoutDisplay({"DISPLAY=" + display}), kLimit);
    EXPECT_EQ(Describe(run.status), Exited(kExitNoDisplay)) << run.err;
    EXPECT_EQ(run.err,
              "rizconfig: no display to show the window on (cannot reach DISPLAY=:4049)\n");
}

// A heartbeat start ends as where no display is named: a scheduler learns why no heartbeat went
// out from the line and the status, whatever the display variable says.
TEST(UnreachableDisplay, HeartbeatStartWithNoPortSaysWhyAsWithoutADisplay) {
    TempDir work;
    const std::string ports = work.path() + "/ports";
    fs::create_directory(ports);
    ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4049"));
    const ProgramRun run = RunProgram({RIZCONFIG_PATH, "/ALIVE", "--ports", ports},
                                      EnvironmentWithoutDisplay({"DISPLAY=:4049"}), kLimit);
    EXPECT_EQ(Describe(run.status), Exited(kExitNoDevice)) << run.err;
    EXPECT_EQ(run.err, "rizconfig: no heartbeat sent: no serial device from COM50 down to COM2\n");
}

// ./run over SSH: no window, but a word on what to run instead, and no status of success.
TEST(RunWithoutDisplay, SaysWhatToRunInstead) {
    TempDir work;
    const ProgramRun run =
        RunProgram({"/bin/bash", RunScriptWithoutSetup(work)}, EnvironmentWithoutDisplay(), kLimit);
    EXPECT_EQ(Describe(run.status), Exited(kExitNoDisplay)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("run: no display here", 0), 0u) << run.err;
    for (const char* instead : {"./run --demo", "build/rizconfig show", "build/rizconfig --help"})
        EXPECT_NE(run.err.find(instead), std::string::npos) << instead << "\n" << run.err;
}

// ./run --demo over SSH walks the command line on the simulated device, which runs 20 times
// faster: show, set, start, then watch long enough to see the device reset the machine for
// want of heartbeats. rizsim's log is a file of its own, named in the output.
TEST(RunWithoutDisplay, DemoWalksTheCommandLineWithTheDevicesLogApart) {
    TempDir work;
    const ProgramRun run = RunProgram({"/bin/bash", RunScriptWithoutSetup(work), "--demo"},
                                      EnvironmentWithoutDisplay(), kLimit);
    EXPECT_EQ(Describe(run.status), Exited(0)) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* shown :
         {"\n$ rizconfig show\nPort:          COM5\n",
          "\n$ rizconfig set --waiting 120 --reset 10\n"
          "changed\n",
          "\nWaiting time:  120 s\n", "\n$ rizconfig start\n", "Cycle state:   3, Waiting for",
          "\n$ rizconfig watch", " 3, Waiting for \"aLive\"\n", " 4, Reset or Power Cut\n"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;

    // The log is named, kept, and holds the frames; none of its lines is in the output.
    const std::string named =
        "run: rizsim's log (every frame it receives, every state it enters): ";
    const auto at = run.out.find(named);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string log =
        run.out.substr(at + named.size(), run.out.find('\n', at) - at - named.size());
    const std::string logText = ReadFile(log);
    fs::remove(log);
    EXPECT_NE(logText.find(" recv ST\\n\\r\n"), std::string::npos) << logText;
    EXPECT_EQ(run.out.find(" recv "), std::string::npos) << run.out;
    // The temporary ports directory went with the device.
    const auto ports = run.out.find("/tmp/rizconfig-demo.");
    ASSERT_NE(ports, std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(run.out.substr(ports, run.out.find(';', ports) - ports)));
}

// --- Under Xvfb ------------------------------------------------------------------------------

bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of its own on a free display number; the program and xdotool talk to it.
class Xvfb {
public:
    explicit Xvfb(const TempDir& work) {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        const std::string fd = std::to_string(pipe[1]);
        child_.emplace(std::vector<std::string>{XvfbPath(), "-displayfd", fd, "-nolisten", "tcp",
                                                "-screen", "0", "1024x768x24"},
                       EnvironmentWithoutDisplay(), work.path() + "/xvfb.out",
                       work.path() + "/xvfb.err");
        ::close(pipe[1]);
        // Xvfb writes its display number once it takes connections; an early end closes the
        // pipe.
        std::string number;
        char c;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipe[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (child_) child_->Terminate(kLimit);
    }

    static std::string XvfbPath() {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
            const std::string path = std::string(dir) + "/Xvfb";
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return "";
    }
    bool Running() const { return !display_.empty(); }
    // Ends the server, as the end of the X session does.
    void End() {
        if (child_) child_->Terminate(kLimit);
    }
    std::vector<std::string> Environment() const {
        return EnvironmentWithoutDisplay({"DISPLAY=" + display_});
    }

private:
    std::optional<ChildProgram> child_;
    std::string display_;
};

// Runs xdotool on the server to its end; its standard output.
std::optional<std::string> XDoTool(const TempDir& work, const Xvfb& x,
                                   const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/timeout", "60", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = work.path() + "/xdotool.out";
    ChildProgram tool(argv, x.Environment(), out, work.path() + "/xdotool.err");
    const auto status = tool.WaitForEnd(90s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return ReadFile(out);
}

// The id of the shown window with the program's caption, once it is there.
std::optional<std::string> WaitForWindow(const TempDir& work, const Xvfb& x) {
    const auto found =
        XDoTool(work, x,
                {"search", "--sync", "--onlyvisible", "--name", "^" + std::string(kCaption) + "$"});
    if (!found || found->empty()) return std::nullopt;
    return Lines(*found).front();
}

// Clicks "Close" as a user would until the program ends; a click that comes before the
// window takes input is simply repeated.
std::optional<int> ClickCloseUntilEnded(const TempDir& work, const Xvfb& x,
                                        const std::string& window, ChildProgram& program) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        XDoTool(work, x,
                {"mousemove", "--window", window, std::to_string(kCloseX), std::to_string(kCloseY),
                 "click", "1"});
        if (auto status = program.WaitForEnd(2s)) return status;
    }
    return std::nullopt;
}

class UnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (Xvfb::XvfbPath().empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(Installed("xdotool")) << "xdotool is missing: scripts/setup installs it";
        x_.emplace(work_);
        ASSERT_TRUE(x_->Running()) << ReadFile(work_.path() + "/xvfb.err");
        fs::create_directory(ports_);
    }

    TempDir work_;
    std::string ports_ = work_.path() + "/ports";
    std::optional<Xvfb> x_;
};

TEST_F(UnderXvfb, HeartbeatStartWithNoPortShowsTheWindow) {
    ChildProgram program({RIZCONFIG_PATH, "/ALIVE", "--ports", ports_}, x_->Environment(),
                         work_.path() + "/rizconfig.out", work_.path() + "/rizconfig.err");
    const auto window = WaitForWindow(work_, *x_);
    ASSERT_TRUE(window) << "no window named \"" << kCaption << "\"; the program "
                        << Describe(program.WaitForEnd(0ms)) << "\n"
                        << ReadFile(work_.path() + "/rizconfig.err");

    EXPECT_EQ(Describe(ClickCloseUntilEnded(work_, *x_, *window, program)), Exited(kExitDone));
}

TEST_F(UnderXvfb, NormalStartReadsTheDeviceThenPollsItUntilClosed) {
    SimProgram sim(work_, ports_);
    ASSERT_TRUE(sim.Plugged()) << sim.Log();
    ChildProgram program({RIZCONFIG_PATH, "--ports", ports_}, x_->Environment(),
                         work_.path() + "/rizconfig.out", work_.path() + "/rizconfig.err");
    const auto window = WaitForWindow(work_, *x_);
    ASSERT_TRUE(window) << ReadFile(work_.path() + "/rizconfig.err");

    // The configuration query once, then the cycle-state query on every tick.
    ASSERT_TRUE(sim.WaitToReceive("M?\\n\\r")) << sim.Log();
    EXPECT_EQ(Describe(ClickCloseUntilEnded(work_, *x_, *window, program)), Exited(kExitDone));
    EXPECT_EQ(Describe(sim.Stop()), Exited(0));
    const auto frames = sim.Received();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "C?\\n\\r") << sim.Log();
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], "M?\\n\\r") << i;
}

// The window open on the device, and the scheduler's heartbeat start on the same display: the
// window writes the heartbeat, the start ends with status 0, and no second window comes up.
TEST_F(UnderXvfb, AnOpenWindowFeedsTheHeartbeatStartAndNoSecondWindowComesUp) {
    SimProgram sim(work_, ports_);
    ASSERT_TRUE(sim.Plugged()) << sim.Log();
    ChildProgram program({RIZCONFIG_PATH, "--ports", ports_}, x_->Environment(),
                         work_.path() + "/rizconfig.out", work_.path() + "/rizconfig.err");
    const auto window = WaitForWindow(work_, *x_);
    ASSERT_TRUE(window) << ReadFile(work_.path() + "/rizconfig.err");
    ASSERT_TRUE(sim.WaitToReceive("M?\\n\\r")) << sim.Log();

    const ProgramRun alive =
        RunProgram({RIZCONFIG_PATH, "--ports", ports_, "/ALIVE"}, x_->Environment(), kLimit);
    EXPECT_EQ(Describe(alive.status), Exited(kExitDone)) << alive.err;
    EXPECT_EQ(alive.err, "");
    ASSERT_TRUE(sim.WaitToReceive("$WD")) << sim.Log();
    const auto shown = XDoTool(work_, *x_, {"search", "--onlyvisible", "--name", kCaption});
    ASSERT_TRUE(shown);
    EXPECT_EQ(Lines(*shown).size(), 1u) << *shown;

    EXPECT_EQ(Describe(ClickCloseUntilEnded(work_, *x_, *window, program)), Exited(kExitDone));
    EXPECT_EQ(Describe(sim.Stop()), Exited(0));
    // One heartbeat, and every frame whole: none cut into another.
    const auto frames = sim.Received();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "$WD"), 1) << sim.Log();
    for (const std::string& frame : frames)
        EXPECT_TRUE(frame == "C?\\n\\r" || frame == "M?\\n\\r" || frame == "$WD") << frame;
}

// ./run --demo with its set-up and build steps left out (./test has just done them): it must
// start the simulated device and the tool on it, and clean up after the window closes.
TEST_F(UnderXvfb, RunDemoStartsTheDeviceAndTheToolOnIt) {
    const std::string log = work_.path() + "/demo.out";
    ChildProgram demo({"/bin/bash", RunScriptWithoutSetup(work_), "--demo"}, x_->Environment(), log,
                      work_.path() + "/demo.err");
    const auto window = WaitForWindow(work_, *x_);
    ASSERT_TRUE(window) << ReadFile(work_.path() + "/demo.err");
    // rizsim's log is the script's output: the tool found COM5 and read the device.
    ASSERT_TRUE(PollUntil([&] { return ReadFile(log).find(" recv C?\\n\\r") != std::string::npos; },
                          kLimit))
        << ReadFile(log);

    EXPECT_EQ(Describe(ClickCloseUntilEnded(work_, *x_, *window, demo)), Exited(0))
        << ReadFile(work_.path() + "/demo.err");
}

// --- Ended by the system ----------------------------------------------------------------------

// Whether the pseudo-terminal behind `link` has its exclusive flag set (TIOCGEXCL); nothing when
// it cannot be asked, as when the flag keeps a user other than root out.
std::optional<bool> ExclusiveFlag(const std::string& link) {
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int exclusive = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    if (!asked) return std::nullopt;
    return exclusive != 0;
}

// A signal's action as the program is started with it: its default, as from a terminal or a
// desktop, or ignored, as nohup leaves SIGHUP. This test may itself run with one ignored (a
// background job), and a child takes the actions over at the fork.
class StartedWithAction {
public:
    StartedWithAction(int signal, bool ignored) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &saved_);
    }
    ~StartedWithAction() { ::sigaction(signal_, &saved_, nullptr); }
    StartedWithAction(const StartedWithAction&) = delete;
    StartedWithAction& operator=(const StartedWithAction&) = delete;

private:
    int signal_;
    struct sigaction saved_ {};
};

struct SystemEndCase {
    const char* name;
    int signal;    // 0: the X session ends instead (its server goes away)
    bool ignored;  // the program starts with the signal ignored; then SIGTERM ends it
};

void PrintTo(const SystemEndCase& c, std::ostream* out) {
    *out << c.name;
}

class EndedBySystem : public UnderXvfb, public ::testing::WithParamInterface<SystemEndCase> {};

// A window that a service manager, the terminal or the end of the session ends runs the
// close-port action first: the exclusive flag is cleared, so any user may open the port next,
// and the program ends with status 0 as after "Close".
TEST_P(EndedBySystem, ReleasesThePortAndEndsWithStatusZero) {
    const SystemEndCase& c = GetParam();
    SimProgram sim(work_, ports_);
    ASSERT_TRUE(sim.Plugged()) << sim.Log();
    const std::string port = ports_ + "/COM5";
    const std::string err = work_.path() + "/rizconfig.err";
    std::optional<ChildProgram> program;
    {
        const StartedWithAction action(c.signal ? c.signal : SIGHUP, c.ignored);
        program.emplace(std::vector<std::string>{RIZCONFIG_PATH, "--ports", ports_},
                        x_->Environment(), work_.path() + "/rizconfig.out", err);
    }
    // The window holds the port once it polls the device's cycle state.
    ASSERT_TRUE(sim.WaitToReceive("M?\\n\\r")) << sim.Log() << ReadFile(err);
    EXPECT_NE(ExclusiveFlag(port), std::optional<bool>(false));

    if (c.ignored) {
        ::kill(program->pid(), c.signal);
        // Still polling afterwards: the signal was ignored.
        const std::size_t seen = sim.Received().size();
        ASSERT_TRUE(PollUntil([&] { return sim.Received().size() >= seen + 5; }, kLimit))
            << Describe(program->WaitForEnd(0ms)) << "\n"
            << ReadFile(err);
        EXPECT_FALSE(program->Ended());
        ::kill(program->pid(), SIGTERM);
    } else if (c.signal) {
        ::kill(program->pid(), c.signal);
    } else {
        x_->End();
    }

    EXPECT_EQ(Describe(program->WaitForEnd(kLimit)), Exited(kExitDone)) << ReadFile(err);
    EXPECT_EQ(ExclusiveFlag(port), std::optional<bool>(false));
    // The device got the window's queries and nothing else, each one whole.
    EXPECT_EQ(Describe(sim.Stop()), Exited(0));
    for (const std::string& frame : sim.Received())
        EXPECT_TRUE(frame == "C?\\n\\r" || frame == "M?\\n\\r") << frame;
}

INSTANTIATE_TEST_SUITE_P(SignalsAndSessionEnd, EndedBySystem,
                         ::testing::Values(SystemEndCase{"SIGTERM", SIGTERM, false},
                                           SystemEndCase{"SIGINT", SIGINT, false},
                                           SystemEndCase{"SIGHUP", SIGHUP, false},
                                           SystemEndCase{"XSessionEnd", 0, false},
                                           SystemEndCase{"SIGHUPIgnoredUnderNohup", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
