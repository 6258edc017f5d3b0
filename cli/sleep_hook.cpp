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

int Before(const std::optional<PinnedDevice>& pinned) {
    DeviceSession session(pinned);
    if (const int opened = session.Open()) return opened;
    const std::string boot = CurrentBootId();
    const Disarming disarming = DisarmIfArmed(session, [&boot](bool armed) {
        if (!armed) return;
        // Ahead of the stop: a device started again that was not stopped loses nothing.
        const StateTime now = Now();
        Record([&](State& state) {
            state.sleepDisarmedBoot = boot;
            return RecordStopped(state, now, "sleep");
        });
    });
    return disarming.status;
}

int After(const std::optional<PinnedDevice>& pinned) {
    const State state = LoadState().state;
    if (state.sleepDisarmedBoot != CurrentBootId()) {
        std::puts("The sleep did not stop the device: nothing to do.");
        return kExitDone;
    }
    const int status = OpenAndRearm(pinned, [](State& s) {
        s.sleepDisarmedBoot.reset();
        s.rearmPendingBoot.reset();
    });
    if (status != kExitDone && status != kExitNoAnswer) RecordRearmPending();
    return status;
}

}  // namespace

int RunSleepHook(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned) {
    std::optional<PinnedDevice> device = pinned;
    if (!line.portsDirectory && !line.device) {
        const char* given = std::getenv(kVariable);
        const std::string options = given               ? given
                                    : line.defaultsFile ? OptionsFromFile(*line.defaultsFile)
                                                        : "";
        std::optional<std::string> ports, named;
        std::string error;
        if (!ReadOptions(options, ports, named, error)) return UsageError(error);
        if (const int wrong = ApplyCommonOptions(ports, named, device)) return wrong;
    }
    return line.sleepPhase == "pre" ? Before(device) : After(device);
}
