// sleep-hook: what the system-sleep hook (lib/systemd/system-sleep/rizconfig) runs, with the
// phase and the kind of sleep that systemd-sleep gives it.
//
//   pre   a device that waits for heartbeats (armed) is stopped, and the record says that the
//         sleep stopped it; any other device is left alone
//   post  a device that the sleep stopped in this boot is started again and gets a heartbeat at
//         once; any other gets nothing (in the autostart mode a heartbeat would arm it)
//
// It finds the device as the heartbeat service does: RIZCONFIG_OPTIONS from its environment,
// else from the options file (--defaults FILE). The file is read, never run: only the
// variable's value is taken, its quotes removed, and split at blanks as systemd splits
// $RIZCONFIG_OPTIONS; only --ports and --device may be in it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/arming.h"
#include "cli/common_options.h"
#include "cli/records.h"
#include "cli/subcommands.h"
#include "cli/usage.h"
#include "exit_statuses.h"
#include "record/device_name.h"

namespace {

constexpr const char* kVariable = "RIZCONFIG_OPTIONS";

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of RIZCONFIG_OPTIONS=... in the options file (the last one set), quotes removed.
std::string OptionsFromFile(const std::string& path) {
    std::ifstream in(path);
    std::string line, value;
    const std::string key = std::string(kVariable) + "=";
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (line.rfind(key, 0) != 0) continue;
        value = Trimmed(line.substr(key.size()));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// --ports and --device from the options; an error for anything else.
bool ReadOptions(const std::string& options, std::optional<std::string>& ports,
                 std::optional<std::string>& device, std::string& error) {
    const std::vector<std::string> words = Words(options);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::optional<std::string>* into = nullptr;
        std::string value;
        for (auto [name, target] : {std::pair{"--ports", &ports}, std::pair{"--device", &device}}) {
            const std::string option = name;
            if (word == option && i + 1 < words.size()) {
                into = target;
                value = words[++i];
            } else if (word.rfind(option + "=", 0) == 0) {
                into = target;
                value = word.substr(option.size() + 1);
            }
        }
        if (!into) {
            error = std::string(kVariable) + ": '" + word +
                    "' is not an option the sleep hook takes (--ports DIR, --device DEV)";
            return false;
        }
        *into = value;
    }
    return true;
}

// Stops one board for the sleep when it is armed; the name it is recorded by, once reached.
int BeforeOne(const std::optional<PinnedDevice>& pinned, std::string& reached) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    const std::string device = DeviceRecordName(session.PortPath());
    reached = device;
    const Disarming disarming = DisarmIfArmed(session, [&device](bool armed) {
        if (!armed) return;
        // Ahead of the stop: a device started again that was not stopped loses nothing.
        const StateTime now = Now();
        Record([&](State& state) {
            RecordSleepDisarmed(state, device);
            return RecordStopped(state, now, "sleep", device);
        });
    });
    return disarming.status;
}

// The board the options name (or the scan finds); without --device, every other fed board too.
// The first failure is the status; each board's is told on its line.
int Before(const std::optional<PinnedDevice>& pinned, bool everyBoard) {
    std::string reached;
    int status = BeforeOne(pinned, reached);
    if (!everyBoard) return status;
    for (const std::string& other : OtherFedBoards(reached)) {
        std::string ignored;
        const int its = BeforeOne(PinnedTo(other), ignored);
        if (status == kExitDone) status = its;
    }
    return status;
}

// Arms one board again when the sleep stopped it; `done` tells whether it did.
int AfterOne(const std::optional<PinnedDevice>& pinned, bool& done) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) {
        KeepRearmPending(pinned ? DeviceRecordName(pinned->path) : std::string());
        done = true;
        return opened;
    }
    const std::string device = DeviceRecordName(session.PortPath());
    if (!SleepDisarmed(LoadState().state, device)) return kExitDone;
    done = true;
    const int status = RearmAndRecord(session);
    if (status != kExitDone && status != kExitNoAnswer) KeepRearmPending(device);
    return status;
}

// The boards of this boot that the sleep stopped, by their names.
std::vector<std::string> SleepStoppedBoards() {
    std::vector<std::string> names;
    const State state = LoadState().state;
    if (const BootRecord* boot = FindCurrentBoot(state))
        for (const auto& [name, device] : boot->devices)
            if (device.sleepDisarmed) names.push_back(name);
    return names;
}

int After(const std::optional<PinnedDevice>& pinned, bool everyBoard) {
    bool done = false;
    int status = kExitDone;
    if (SleepDisarmed(LoadState().state, {})) {
        status = AfterOne(pinned, done);
        if (everyBoard) {
            for (const std::string& other : SleepStoppedBoards()) {
                const int its = AfterOne(PinnedTo(other), done);
                if (status == kExitDone) status = its;
            }
        }
    }
    if (!done) std::puts("The sleep did not stop the device: nothing to do.");
    return status;
}

}  // namespace

int RunSleepHook(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    std::optional<PinnedDevice> device = pinned;
    bool deviceNamed = line.device.has_value();
    if (!line.portsDirectory && !line.device) {
        const char* given = std::getenv(kVariable);
        const std::string options = given               ? given
                                    : line.defaultsFile ? OptionsFromFile(*line.defaultsFile)
                                                        : "";
        std::optional<std::string> ports, named;
        std::string error;
        if (!ReadOptions(options, ports, named, error)) return UsageError(error);
        if (const int wrong = ApplyCommonOptions(ports, named, device)) return wrong;
        deviceNamed = named.has_value();
    }
    // Without a device named, every board that is fed is the sleep's to stop and start.
    return line.sleepPhase == "pre" ? Before(device, !deviceNamed) : After(device, !deviceNamed);
}
