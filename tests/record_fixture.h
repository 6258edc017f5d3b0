// For the tests of the state record and what reads it (why, hold, the shutdown disarm, the
// sleep hook, the boot-loop rule): the command line's fixture with a state directory of the
// test's own, a boot id and uptime of its choosing, and stand-ins first on PATH that record
// their calls: journalctl (the last entry of a boot's journal, as the test sets it) and
// systemd-run (the hold's timer). Nothing here reboots, suspends or asks the machine's systemd.
#pragma once

#include <nlohmann/json.hpp>

#include "tests/cli_fixture.h"

namespace cli_test {

inline constexpr const char* kLastBoot = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
inline constexpr const char* kThisBoot = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";

inline void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

inline long long UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class RecordOnDevice : public CliOnDevice {
protected:
    explicit RecordOnDevice(rizsim::Settings settings = {}) : CliOnDevice(settings) {
        InBoot(kThisBoot);
        // journalctl --boot=ID ...: the entry whose time the test wrote into journal-ID.
        WriteScript(tools.path() + "/journalctl",
                    "id=${1#--boot=}\n"
                    "f=\"$(dirname \"$0\")/journal-$id\"\n"
                    "[ -f \"$f\" ] || { echo \"Data from the specified boot ($id) is not "
                    "available: No such boot ID in journal\" >&2; exit 1; }\n"
                    "printf '{\"__REALTIME_TIMESTAMP\":\"%s000000\",\"MESSAGE\":\"m\"}\\n' "
                    "\"$(cat \"$f\")\"\n");
        // systemd-run ...: its arguments one a line; it fails as without systemd when told to.
        WriteScript(tools.path() + "/systemd-run",
                    "d=$(dirname \"$0\")\n"
                    "if [ -f \"$d/no-systemd\" ]; then echo 'System has not been booted with "
                    "systemd as init system (PID 1). Can'\\''t operate.' >&2; exit 1; fi\n"
                    "printf '%s\\n' \"$@\" > \"$d/systemd-run.args\"\n");
    }

    // The runs that follow belong to this boot, `uptime` seconds after it began.
    void InBoot(const std::string& bootId, double uptime = 95.5) {
        extraEnvironment = {"STATE_DIRECTORY=" + state.path(), "RIZCONFIG_BOOT_ID=" + bootId,
                            "RIZCONFIG_UPTIME=" + std::to_string(uptime)};
    }
    std::string JournalFile(const std::string& bootId) const {
        std::string id;
        for (const char c : bootId)
            if (c != '-') id += c;
        return tools.path() + "/journal-" + id;
    }
    void JournalOf(const std::string& bootId, long long lastEntry) {
        std::ofstream(JournalFile(bootId)) << lastEntry;
    }

    std::string StateFile() const { return state.path() + "/state.json"; }
    nlohmann::json Record() const {
        std::ifstream in(StateFile());
        return in ? nlohmann::json::parse(in) : nlohmann::json();
    }
    void WriteRecord(const nlohmann::json& record) const {
        std::ofstream(StateFile()) << record.dump();
    }
    // A record of earlier boots, each with the time to its first heartbeat given.
    static nlohmann::json Boots(const std::vector<double>& firstHeartbeats) {
        nlohmann::json record = {
            {"format", 1}, {"sequence", 1}, {"boots", nlohmann::json::array()}};
        int n = 0;
        for (const double uptime : firstHeartbeats) {
            const std::string id = "cccccccc-cccc-4ccc-8ccc-cccccccccc" + std::to_string(10 + n++);
            record["boots"].push_back({{"boot_id", id},
                                       {"started", UnixNow() - 3600},
                                       {"first_heartbeat_uptime", uptime},
                                       {"last_heartbeat", UnixNow() - 3000}});
        }
        return record;
    }

    TempDir state;
};

}  // namespace cli_test
