// The Windows window (rizconfig.exe without a subcommand) under wine on the test run's own X
// display, against the simulated device on COM5: what it shows, as the system holds it (the
// probe, window_probe.exe, reads it from another process), and what reaches the device when a
// user types and clicks (xdotool, real input through the X server).
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/cli_fixture.h"
#include "tests/support/files.h"

#ifndef WINDOW_PROBE_PATH
#error "WINDOW_PROBE_PATH names the built window_probe.exe"
#endif

namespace cli_test {
namespace {

constexpr char kCaption[] = "ZodadAva RIZ config";

// The window's style bits that a fixed dialog frame must (not) have.
constexpr unsigned long WS_THICKFRAME_ = 0x00040000, WS_MINIMIZEBOX_ = 0x00020000,
                        WS_MAXIMIZEBOX_ = 0x00010000, WS_EX_DLGMODALFRAME_ = 0x00000001;

// The control ids of the window, as its layout gives them.
enum : int {
    kClose = 101,
    kOpenPort = 102,
    kClosePort = 103,
    kWriteConfig = 105,
    kStart = 106,
    kStop = 107,
    kAlive = 108,
    kDelay = 201,
    kWaiting = 203,
    kReset = 205,
    kAutostart = 301,
    kDelayedStart = 302,
    kCycleFirst = 311,
};

struct Control {
    std::string kind;
    int left = 0, top = 0, width = 0, height = 0;
    bool enabled = false, visible = false, checked = false;
    std::string text;
};

struct Shown {
    int left = 0, top = 0, width = 0, height = 0, clientWidth = 0, clientHeight = 0;
    int screenX = 0, screenY = 0;
    unsigned long style = 0, exStyle = 0;
    int focus = 0;
    std::vector<int> tab;
    std::map<int, Control> controls;  // by id; labels (id -1) by their text
    std::map<std::string, Control> labels;
};

std::string DisplayOfRun() {
    const char* prefix = std::getenv("RIZ_WINE_PREFIX");
    std::string display = prefix ? ReadFile(std::string(prefix) + ".display") : "";
    display.erase(std::remove(display.begin(), display.end(), '\n'), display.end());
    return display.empty() ? "" : ":" + display;
}

class WindowOnWindows : public CliOnDevice {
protected:
    void SetUp() override {
        CliOnDevice::SetUp();
        display = DisplayOfRun();
        ASSERT_FALSE(display.empty()) << "the test run's X display is not known";
        extraEnvironment.push_back("DISPLAY=" + display);
    }

    // What the window shows now; nothing while no window has its caption.
    std::optional<Shown> Probe(const std::string& caption = kCaption) const {
        const ProgramRun run =
            RunProgram({"/usr/bin/wine", WINDOW_PROBE_PATH, caption}, Environment(), kRunLimit);
        if (run.exitCode() != 0) return std::nullopt;
        Shown shown;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();  // the console's line end
            std::istringstream in(line);
            std::string what;
            in >> what;
            if (what == "window") {
                std::string word;
                in >> shown.left >> shown.top >> shown.width >> shown.height >> word >>
                    shown.clientWidth >> shown.clientHeight >> word >> shown.screenX >>
                    shown.screenY >> word >> std::hex >> shown.style >> word >> shown.exStyle >>
                    std::dec;
            } else if (what == "focus") {
                in >> shown.focus;
            } else if (what == "tab") {
                for (int id; in >> id;)
                    shown.tab.push_back(id);
            } else if (what == "control") {
                int id = 0;
                Control c;
                std::string enabled, visible;
                in >> id >> c.kind >> c.left >> c.top >> c.width >> c.height >> enabled >>
                    visible >> c.checked;
                std::getline(in, c.text);
                if (!c.text.empty()) c.text.erase(0, 1);
                c.enabled = enabled == "enabled";
                c.visible = visible == "visible";
                if (id > 0) {
                    shown.controls[id] = c;
                } else {
                    shown.labels[c.text] = c;
                }
            }
        }
        return shown;
    }

    Shown WaitFor(const std::function<bool(const Shown&)>& condition, const std::string& what) {
        std::optional<Shown> last;
        PollUntil(
            [&] {
                last = Probe();
                return last && condition(*last);
            },
            kRunLimit, 200ms);
        EXPECT_TRUE(last && condition(*last)) << "the window never showed " << what;
        return last.value_or(Shown{});
    }

    std::string Xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProgramRun run = RunProgram(argv, Environment(), kRunLimit);
        EXPECT_EQ(run.exitCode(), 0) << run.err;
        return run.out;
    }

    // Where the client area lies on the X screen. With no window manager, wine makes the
    // client area the X window.
    std::pair<int, int> ClientOnScreen(const std::string& caption = kCaption) const {
        const std::string out =
            Xdotool({"search", "--onlyvisible", "--name", caption, "getwindowgeometry", "--shell"});
        const auto number = [&](const std::string& name) {
            const std::size_t at = out.find("\n" + name + "=");
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size() + 2);
        };
        return {number("X"), number("Y")};
    }

    // A click in the middle of a control, as the user's mouse makes it.
    void Click(const Shown& shown, int id, const std::string& caption = kCaption) const {
        const Control& c = shown.controls.at(id);
        const auto [x, y] = ClientOnScreen(caption);
        Xdotool({"mousemove", "--sync", std::to_string(x + c.left + c.width / 2),
                 std::to_string(y + c.top + c.height / 2), "click", "1"});
    }

    // Clicks into a field, empties it and types `text`.
    void TypeInto(const Shown& shown, int id, const std::string& text) const {
        Click(shown, id);
        Xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
        Xdotool({"type", "--delay", "50", text});
    }

    std::vector<std::string> SettingFramesSince(std::size_t first) const {
        std::vector<std::string> frames = Frames(), settings;
        for (std::size_t i = first; i < frames.size(); ++i)
            if (frames[i] != "M?\n\r") settings.push_back(frames[i]);
        return settings;
    }

    std::string display;
};

const std::vector<std::pair<int, std::array<int, 4>>> kLayout = {
    {kClose, {287, 215, 57, 25}},      {kOpenPort, {8, 8, 75, 25}}, {kClosePort, {8, 43, 75, 25}},
    {kWriteConfig, {132, 43, 77, 25}}, {kStart, {215, 8, 58, 39}},  {kStop, {287, 8, 58, 39}},
    {kAlive, {216, 53, 129, 33}},
};

TEST_F(WindowOnWindows, OpensOnCom5ReadsTheConfigurationAndFollowsTheCycle) {
    // No device at first: a heartbeat start that finds no port shows the window, in the
    // closed state, which lasts.
    device.unplug();
    TempDir outputs;
    ChildProgram window(RizconfigArgv({"/ALIVE"}), Environment(), outputs.path() + "/out",
                        outputs.path() + "/err");
    Shown shown = WaitFor([](const Shown& s) { return !s.controls.empty(); }, "itself");

    // Its frame, place, controls and their first state.
    EXPECT_EQ(shown.clientWidth, 353);
    EXPECT_EQ(shown.clientHeight, 248);
    EXPECT_EQ(shown.style & (WS_THICKFRAME_ | WS_MINIMIZEBOX_ | WS_MAXIMIZEBOX_), 0u);
    EXPECT_NE(shown.exStyle & WS_EX_DLGMODALFRAME_, 0u);
    for (const auto& [id, place] : kLayout) {
        const Control& c = shown.controls.at(id);
        EXPECT_EQ((std::array<int, 4>{c.left, c.top, c.width, c.height}), place) << c.text;
    }
    EXPECT_EQ(shown.controls.at(kClose).text, "Close");
    EXPECT_EQ(shown.controls.at(kAlive).text, "Simulation \"aLive\"");
    EXPECT_EQ(shown.controls.at(kCycleFirst + 2).text, "Waiting for \"aLive\"");
    EXPECT_EQ(shown.controls.at(kAutostart).text, "Start after first \"aLive\" (autostart)");
    EXPECT_EQ(shown.labels.count("COM port not open"), 1u);
    EXPECT_EQ(shown.labels.count("Waiting for read ..."), 1u);
    EXPECT_TRUE(shown.controls.at(kOpenPort).enabled);
    for (const int id :
         {kClosePort, kWriteConfig, kStart, kStop, kAlive, kWaiting, kReset, kAutostart})
        EXPECT_FALSE(shown.controls.at(id).enabled) << id;
    // Centred on the screen (1024 x 768), the frame included; the focus on "Close" once the
    // window is active.
    const auto [x, y] = ClientOnScreen();
    EXPECT_EQ(x, (1024 - shown.width) / 2 + (shown.screenX - shown.left));
    EXPECT_EQ(y, (768 - shown.height) / 2 + (shown.screenY - shown.top));
    Xdotool({"search", "--onlyvisible", "--name", kCaption, "windowfocus", "--sync"});
    shown = WaitFor([](const Shown& s) { return s.focus != 0; }, "a focus");
    EXPECT_EQ(shown.focus, kClose);
    EXPECT_EQ(shown.tab, (std::vector<int>{kClose, kOpenPort}));

    // A device that does not answer: "Open port" opens COM5, and the read 2 s later fails on
    // its empty reply with the error box; the device controls stay disabled.
    ASSERT_TRUE(device.replug());
    RizconfigArgv({});  // maps the prefix's COM5 to the device again
    device.setFault(rizsim::Fault::Silent);
    Click(shown, kOpenPort);
    const auto box = [&] {
        return RunProgram({"/usr/bin/wine", WINDOW_PROBE_PATH, "Rizconfig"}, Environment(),
                          kRunLimit)
            .out;
    };
    std::string boxShown;
    EXPECT_TRUE(PollUntil([&] { return !(boxShown = box()).empty(); }, kRunLimit, 200ms));
    EXPECT_NE(boxShown.find(" '''' is not a valid integer value.\r\n"), std::string::npos)
        << boxShown;
    shown = Probe().value_or(Shown{});
    EXPECT_EQ(shown.labels.count("Open COM port: 5"), 1u);
    for (const int id : {kWriteConfig, kStart, kStop, kAlive, kWaiting, kReset, kAutostart})
        EXPECT_FALSE(shown.controls.at(id).enabled) << id;
    EXPECT_TRUE(shown.controls.at(kClosePort).enabled);
    EXPECT_FALSE(shown.controls.at(kOpenPort).enabled);
    const std::optional<Shown> errorBox = Probe("Rizconfig");
    ASSERT_TRUE(errorBox && errorBox->controls.count(1));  // its OK button
    Click(*errorBox, 1, "Rizconfig");
    EXPECT_TRUE(PollUntil([&] { return box().empty(); }, kRunLimit, 200ms));

    // Closed and opened again with a device that answers: read 2 s after the opening.
    device.setFault(rizsim::Fault::None);
    Click(shown, kClosePort);
    shown =
        WaitFor([](const Shown& s) { return s.controls.at(kOpenPort).enabled; }, "the port closed");
    device.clearLog();
    Click(shown, kOpenPort);
    // 2 s after the opening: the device's values, the controls enabled, the cycle followed.
    shown = WaitFor([](const Shown& s) { return s.controls.at(kWriteConfig).enabled; },
                    "the configuration read");
    EXPECT_EQ(Frames().at(0), "C?\n\r");
    EXPECT_EQ(shown.controls.at(kWaiting).text, "60");
    EXPECT_EQ(shown.controls.at(kReset).text, "5");
    EXPECT_EQ(shown.controls.at(kDelay).text, "10");
    EXPECT_TRUE(shown.controls.at(kAutostart).checked);
    EXPECT_FALSE(shown.controls.at(kDelay).visible);
    EXPECT_EQ(shown.labels.count(""), 1u);  // the activity line is empty again
    for (const int state : {2, 4, 3}) {
        device.setCycleState(state);
        WaitFor([state](const Shown& s) { return s.controls.at(kCycleFirst + state - 1).checked; },
                "cycle state " + std::to_string(state));
    }
    const auto cycleQueries = [&] {
        const std::vector<std::string> frames = Frames();
        return std::count(frames.begin(), frames.end(), "M?\n\r");
    };
    const long before = cycleQueries();
    EXPECT_TRUE(PollUntil([&] { return cycleQueries() >= before + 5; }, kRunLimit));

    // Closed by its button: the port is let go of, and the run ends well.
    Click(shown, kClose);
    EXPECT_EQ(ExitCode(window.WaitForEnd(kRunLimit)), kExitDone)
        << ReadFile(outputs.path() + "/err");
    const ProgramRun show = Rizconfig({"show"});
    EXPECT_EQ(show.exitCode(), kExitDone) << show.err;
    EXPECT_EQ(show.out.rfind(PortLines(), 0), 0u) << show.out;
}

TEST_F(WindowOnWindows, WritesWhatIsTypedAndClickedAndServesOtherRuns) {
    TempDir outputs;
    // A word other than "/ALIVE" opens the window as none does, and sends no heartbeat.
    ChildProgram window(RizconfigArgv({"-ALIVE"}), Environment(), outputs.path() + "/out",
                        outputs.path() + "/err");
    Shown shown = WaitFor(
        [](const Shown& s) { return !s.controls.empty() && s.controls.at(kWriteConfig).enabled; },
        "the configuration read");
    {
        const std::vector<std::string> frames = Frames();
        EXPECT_EQ(std::count(frames.begin(), frames.end(), "$WD"), 0);
    }
    // The second start mode shows the delayed-start field; 999 leaves the field as 254; the
    // letters are refused.
    Click(shown, kDelayedStart);
    shown = WaitFor(
        [](const Shown& s) {
            return s.controls.at(kDelay).visible && s.controls.at(kDelay).enabled;
        },
        "the delayed-start field");
    TypeInto(shown, kDelay, "30");
    TypeInto(shown, kWaiting, "9x99");
    TypeInto(shown, kReset, "0");
    Xdotool({"key", "Up", "Up"});  // 0 reads as 0, plus 1 twice, clamped: 2
    // The delayed-start field's arrows: a click on the lower one steps down once, on its
    // release, and takes the focus there.
    const Control& arrows = shown.controls.at(kDelay + 1);
    const auto [x, y] = ClientOnScreen();
    Xdotool({"mousemove", "--sync", std::to_string(x + arrows.left + arrows.width / 2),
             std::to_string(y + arrows.top + arrows.height * 3 / 4), "click", "1"});
    EXPECT_EQ(Probe().value_or(Shown{}).focus, kDelay);
    const std::size_t first = Frames().size();
    Click(shown, kWriteConfig);
    EXPECT_TRUE(PollUntil([&] { return SettingFramesSince(first).size() >= 4; }, kRunLimit));
    EXPECT_EQ(SettingFramesSince(first),
              (std::vector<std::string>{"M2\n\r", "D29\n\r", "W254\n\r", "R2\n\r"}));
    shown = Probe().value_or(Shown{});
    EXPECT_EQ(shown.controls.at(kWaiting).text, "254");

    // While it holds the port: a scheduler's heartbeat and a set go through it, and the set
    // makes it read the configuration again.
    const std::size_t beforeAlive = Frames().size();
    const ProgramRun alive = Rizconfig({"/alive"});
    EXPECT_EQ(alive.exitCode(), kExitDone) << alive.err;
    const std::vector<std::string> settings = SettingFramesSince(beforeAlive);
    EXPECT_EQ(std::count(settings.begin(), settings.end(), "$WD"), 1);
    const ProgramRun set = Rizconfig({"set", "--waiting", "77"});
    EXPECT_EQ(set.exitCode(), kExitDone) << set.err;
    WaitFor([](const Shown& s) { return s.controls.at(kWaiting).text == "77"; },
            "the waiting time set through it");

    Click(shown, kClose);
    EXPECT_EQ(ExitCode(window.WaitForEnd(kRunLimit)), kExitDone);
}

}  // namespace
}  // namespace cli_test
