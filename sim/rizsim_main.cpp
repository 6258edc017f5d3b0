// rizsim: the simulated watchdog as a program. Plugs a pseudo-terminal in at DIR/COM<n> for
// rizconfig --ports DIR, logs every frame it receives and every state it enters, and can
// misbehave or be unplugged on a schedule. Ends on SIGINT or SIGTERM, taking its link away.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "licence.h"
#include "sim/log_line.h"
#include "sim/sim_device.h"

namespace {

using rizsim::Fault;

constexpr const char* kUsage =
    "usage: rizsim --ports DIR [--com N]\n"
    "              [--fault silent|nodigits|short|flood|slow|hold|ignoresettings|lazy]\n"
    "              [--unplug-after SECONDS] [--replug-after SECONDS] [--time-scale F]\n"
    "              [--waiting N] [--reset N] [--delay N] [--mode 1|2]\n"
    "       rizsim --help | --version\n"
    "\n"
    "Plays the watchdog on a pseudo-terminal linked as DIR/COM<N> (N defaults to 5).\n"
    "  --fault         misbehave from the start\n"
    "  --unplug-after  unplug after this many seconds\n"
    "  --replug-after  plug in again this many seconds after the unplug\n"
    "  --time-scale    multiply the device's own times by F: below 1 the device runs faster,\n"
    "                  above 1 slower (0.05: 20 times faster, as in run --demo;\n"
    "                  20: 20 times slower)\n"
    "  --waiting, --reset, --delay  seconds (1..255); --mode  start mode (1 or 2)\n";

// What the command line asks for, with the defaults for what it leaves out. An empty dir means
// --ports was not given, and an unset unplugAfter means the device stays plugged until the program
// ends. replugAfter counts from the unplug, not from the start.
struct Options {
    std::string dir;
    int com = 5;
    Fault fault = Fault::None;
    std::optional<double> unplugAfter;
    std::optional<double> replugAfter;
    double timeScale = 1.0;
    rizsim::Settings settings;
};

// Reads a decimal number that must fill the whole text and lie within low and high, both included.
// from_chars skips no leading space and takes no plus sign, so " 5" and "+5" are refused, and "5x"
// fails because the end is not reached. A number too big for long comes back as an error, not as a
// wrapped value.
std::optional<long> wholeNumber(std::string_view text, long low, long high) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> positiveNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // stod stops at the first character it cannot use, so "1.5s" uses 3 of 4 characters and is
        // refused. The comparisons also turn away nan and inf. The upper bound keeps later
        // conversions in range: a billion seconds is 10^18 nanoseconds, which still fits 64 bits.
        if (used == text.size() && value > 0.0 && value < 1e9) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<Fault> faultNamed(const std::string& name) {
    static const std::map<std::string, Fault> faults = {
        {"silent", Fault::Silent},
        {"nodigits", Fault::NoDigits},
        {"short", Fault::ShortReply},
        {"flood", Fault::Flood},
        {"slow", Fault::Slow},
        {"hold", Fault::HoldWrites},
        {"ignoresettings", Fault::IgnoreSettings},
        {"lazy", Fault::Lazy},
    };
    const auto found = faults.find(name);
    return found == faults.end() ? std::nullopt : std::optional<Fault>(found->second);
}

// Returns the options, or the message that explains why they are wrong.
std::variant<Options, std::string> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Every option handled here takes a value, so a last word standing alone is reported as
        // lacking one even when its name is unknown. --help and --version do not get this far, as
        // main answers them first.
        if (i + 1 >= argc) {
            return "missing value after " + name;
        }
        const std::string value = argv[++i];
        std::optional<long> number;
        std::optional<double> seconds;
        // Each branch tests the name and converts the value in one condition. A value that does
        // not convert makes the condition false, and the chain runs on to the last else, so "--com
        // 300" gets the same message as an unknown option. An option given twice keeps its last
        // value.
        if (name == "--ports") {
            options.dir = value;
        } else if (name == "--com" && (number = wholeNumber(value, 1, 255))) {
            options.com = static_cast<int>(*number);
        } else if (name == "--fault" && faultNamed(value)) {
            options.fault = *faultNamed(value);
        } else if (name == "--unplug-after" && (seconds = positiveNumber(value))) {
            options.unplugAfter = seconds;
        } else if (name == "--replug-after" && (seconds = positiveNumber(value))) {
            options.replugAfter = seconds;
        } else if (name == "--time-scale" && (seconds = positiveNumber(value))) {
            options.timeScale = *seconds;
        } else if (name == "--waiting" && (number = wholeNumber(value, 1, 255))) {
            options.settings.waiting = static_cast<int>(*number);
        } else if (name == "--reset" && (number = wholeNumber(value, 1, 255))) {
            options.settings.reset = static_cast<int>(*number);
        } else if (name == "--delay" && (number = wholeNumber(value, 1, 255))) {
            options.settings.delay = static_cast<int>(*number);
        } else if (name == "--mode" && (number = wholeNumber(value, 1, 2))) {
            options.settings.mode = static_cast<int>(*number);
        } else {
            return "bad option or value: " + name + " " + value;
        }
    }
    // Also reached when --ports was given an empty value.
    if (options.dir.empty()) {
        return std::string("--ports DIR is required");
    }
    if (options.replugAfter && !options.unplugAfter) {
        return std::string("--replug-after needs --unplug-after");
    }
    return options;
}

// One line at a time: the device's thread and the main thread both log.
std::mutex outputMutex;

void logLine(const std::string& text) {
    std::lock_guard lock(outputMutex);
    // The time is taken under the lock, so the stamps are read in the order the lines are printed.
    // std::endl flushes, so a reader on a pipe sees each line at once.
    std::cout << rizsim::TimeStamp(std::chrono::system_clock::now()) << ' ' << text << std::endl;
}

// Waits for SIGINT or SIGTERM at most this long; true when one came.
bool stopSignalWithin(const sigset_t& signals, std::optional<std::chrono::milliseconds> limit) {
    for (;;) {
        int got = -1;
        if (!limit) {
            if (::sigwait(&signals, &got) == 0) {
                return true;
            }
            continue;
        }
        const auto ns = std::chrono::nanoseconds(*limit).count();
        // timespec wants whole seconds and a rest below one second: 1500 ms becomes 1 s and
        // 500,000,000 ns.
        const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                            static_cast<long>(ns % 1'000'000'000)};
        if (::sigtimedwait(&signals, nullptr, &wait) >= 0) {
            return true;
        }
        // EAGAIN is how sigtimedwait reports that the time ran out; after another error, such as
        // EINTR, the loop waits again.
        if (errno == EAGAIN) {
            return false;
        }
    }
}

std::chrono::milliseconds inMilliseconds(double seconds) {
    // The cast drops what is below a millisecond, so 0.0004 seconds becomes 0 and the wait only
    // looks for a signal already pending.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

int run(const Options& options) {
    // Blocked before the device's thread starts, so that it inherits the mask and the
    // signals reach only the sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // sigwait needs its signals blocked. One that arrives while the program is busy elsewhere
    // stays pending, and the next wait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Creates the last directory of the path only; its parent must exist. A directory left from an
    // earlier run is fine, hence the EEXIST test.
    if (::mkdir(options.dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::cerr << "rizsim: cannot create " << options.dir << ": " << std::strerror(errno)
                  << '\n';
        return 1;
    }
    // The constructor starts the device's thread. Each return below destroys the device, which
    // joins that thread, unplugs the pseudo-terminal and takes the link away, so no exit path
    // needs cleanup of its own.
    rizsim::SimDevice device(options.settings);
    // Scale, fault and observer are all set before the plug, so they already hold for the first
    // power-up and its first state is logged.
    device.setTimeScale(options.timeScale);
    device.setFault(options.fault);
    // Both callbacks run on the device's thread, after it has let go of the device's own lock.
    device.setObserver({
        [](const rizsim::ReceivedFrame& frame) {
            // A frame the device does not know is marked: a cut frame or garbage shows.
            logLine("recv " + rizsim::EscapeBytes(frame.bytes) +
                    (frame.kind == rizsim::FrameKind::Rejected ? " (unknown frame)" : ""));
        },
        [](int state) {
            logLine("state " + std::to_string(state) + " " + rizsim::StateName(state));
        },
    });
    {
        // Held until the first line is out: scripts wait for it before anything else.
        std::lock_guard lock(outputMutex);
        // plug returns once the device's thread has done the work. The state changes of the
        // power-up go through logLine, which waits for this mutex until the line below is printed.
        if (!device.plug(options.dir, options.com)) {
            std::cerr << "rizsim: cannot create a pseudo-terminal linked as " << options.dir
                      << "/COM" << options.com << '\n';
            return 1;
        }
        // Printed directly because logLine would lock the same mutex a second time.
        std::cout << "rizsim: COM" << options.com << " -> " << device.slavePath() << std::endl;
    }
    if (options.unplugAfter) {
        if (stopSignalWithin(signals, inMilliseconds(*options.unplugAfter))) {
            return 0;
        }
        // Returns only after the link is removed and both ends are closed, so the log line below
        // comes after the fact.
        device.unplug();
        logLine("unplugged");
        if (options.replugAfter) {
            if (stopSignalWithin(signals, inMilliseconds(*options.replugAfter))) {
                return 0;
            }
            std::lock_guard lock(outputMutex);  // before the new power-up's state lines
            // Uses the link path remembered from the first plug. The new pseudo-terminal may have
            // another slave path, which is why the line below prints it again.
            if (!device.replug()) {
                std::cerr << "rizsim: cannot plug in again\n";
                return 1;
            }
            std::cout << rizsim::TimeStamp(std::chrono::system_clock::now()) << " replugged COM"
                      << options.com << " -> " << device.slavePath() << std::endl;
        }
    }
    // The schedule is over or there was none. Without a limit this returns only when a signal has
    // come, so the result needs no check.
    stopSignalWithin(signals, std::nullopt);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Looks through all arguments before any are parsed, so --help works next to a wrong option
    // and even where another option's value would stand.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (std::string_view(argv[i]) == "--version") {
            std::cout << "rizsim " RIZ_VERSION "\n" << kLicenceLines;
            return 0;
        }
    }
    auto parsed = parseOptions(argc, argv);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << "rizsim: " << *problem << '\n' << kUsage;
        // 2 marks a wrong command line, while run gives 1 when the directory or the
        // pseudo-terminal cannot be set up and 0 after a stop signal.
        return 2;
    }
    return run(std::get<Options>(parsed));
}
