// feed's file and its two runs that feed nothing: a wrong file is one line naming FILE:LINE, the
// key and what is wrong, status 2, with nothing sent to the device (whichever run reads it);
// --check-config says a good file is good; --once runs every check once, prints a table, opens
// no device, and ends with 9 when one failed.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/feed_fixture.h"

namespace feed_test {
namespace {

// One row of the two tables below: the text of a file and the complaint it must draw. The fields
// point at string literals, so a row owns nothing and ValuesIn can copy it freely.
struct WrongFile {
    const char* name;
    // Must end with a newline: the tests put kGoodCheck right behind it, and without the newline
    // the [[check]] would land on the row's last line and change what is wrong there.
    const char* text;
    const char* line;  // what the one line says after "FILE:"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WrongFile. Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const WrongFile& file, std::ostream* out) {
    *out << file.name;
}

// Goes behind a row's text, never before it, so that the line numbers the rows expect do not move.
// Rows that name their own check "a" thereby get a second fault, a duplicate name, further down.
const char* const kGoodCheck = "[[check]]\nname = \"a\"\ntype = \"load\"\nmax = 100\n";

const WrongFile kWrongFiles[] = {
    {"UnknownKey", "period = 5\npriod = 5\n", "2: priod: unknown key"},
    {"UnknownCheckKey", "[[check]]\nname = \"a\"\ntype = \"load\"\nmax = 100\nintervall = 5\n",
     "5: check \"a\".intervall: unknown key"},
    {"WrongType", "period = \"ten\"\n", "1: period: must be a number"},
    {"PeriodOutOfRange", "period = 61\n", "1: period: 61 s is not from 1 to 60 s"},
    {"SettingOutOfRange", "[settings]\nwaiting = 255\n",
     "2: settings.waiting: 255 is not from 1 to 254"},
    {"ModeUnknown", "[settings]\nmode = \"later\"\n",
     "2: settings.mode: 'later' is neither autostart nor delayed"},
    {"DuplicateName",
     "[[check]]\nname = \"a\"\ntype = \"load\"\nmax = 1\n"
     "[[check]]\nname = \"a\"\ntype = \"load\"\nmax = 2\n",
     "6: check[2].name: 'a' is the name of an earlier check"},
    {"RelativeCommand", "[[check]]\nname = \"m\"\ntype = \"command\"\ncommand = [\"true\"]\n",
     "4: check \"m\".command: 'true' is not an absolute path (no shell, no PATH)"},
    {"RelativeRepair",
     "[[check]]\nname = \"m\"\ntype = \"load\"\nmax = 1\nrepair = [\"systemctl\", \"restart\"]\n",
     "5: check \"m\".repair: 'systemctl' is not an absolute path (no shell, no PATH)"},
    {"ShutdownNeitherDisarmNorKeep", "period = 5\nshutdown = \"maybe\"\n",
     "2: shutdown: 'maybe' is not disarm or keep"},
    {"TimeoutAboveInterval",
     "[[check]]\nname = \"m\"\ntype = \"load\"\nmax = 1\ninterval = 5\ntimeout = 6\n",
     "6: check \"m\".timeout: 6 s is above its interval (5 s)"},
    {"TimeoutBelowAMillisecond",
     "[[check]]\nname = \"m\"\ntype = \"load\"\nmax = 1\ntimeout = 0.0004\n",
     "5: check \"m\".timeout: 0.0004 s is less than a millisecond"},
    {"RetryBelowAMillisecond", "[[check]]\nname = \"m\"\ntype = \"load\"\nmax = 1\nretry = 4e-4\n",
     "5: check \"m\".retry: 0.0004 s is less than a millisecond"},
    {"UnknownType", "[[check]]\nname = \"m\"\ntype = \"ping\"\n",
     "3: check \"m\".type: 'ping' is not command, file-age, process, unit, tcp, load, memory, "
     "disk or temperature"},
    {"MissingKindKey", "[[check]]\nname = \"w\"\ntype = \"tcp\"\nhost = \"localhost\"\n",
     "1: check \"w\".port: missing"},
    {"BothPidfileAndName",
     "[[check]]\nname = \"p\"\ntype = \"process\"\npidfile = \"/run/x.pid\"\nprocess = \"x\"\n",
     "5: check \"p\".process: give either pidfile or process, not both"},
    {"UnitAsOption", "[[check]]\nname = \"u\"\ntype = \"unit\"\nunit = \"--all\"\n",
     "4: check \"u\".unit: '--all' is not a systemd unit name"},
    {"ActionUnknown", "action = \"halt\"\n", "1: action: 'halt' is not reset, reboot or warn"},
    {"DeviceNotAPort", "device = \"ttyACM0\"\n",
     "1: device: 'ttyACM0' is neither COMn nor an absolute device path (such as "
     "/dev/serial/by-id/...)"},
    {"NotToml", "period = = 5\n", "1: not TOML: "},
    {"OnStopNeitherDisarmNorKeep", "on_stop = \"later\"\n",
     "1: on_stop: 'later' is not disarm or keep"},
    // TOML puts a key written after a [[check]] into that check.
    {"TopLevelKeyAfterACheck",
     "[[check]]\nname = \"a\"\ntype = \"load\"\nmax = 1\nshutdown = \"keep\"\n",
     "5: check \"a\".shutdown: not a check's key: it belongs to the whole file; write it before "
     "the first [[check]]"},
};

// What only a run would meet, found by --check-config before it counts.
const WrongFile kWrongForARun[] = {
    {"PeriodNotBelowHalfTheWaitingTime", "period = 10\n[settings]\nwaiting = 20\n",
     "1: period: 10 s is not below half the waiting time of [settings] (20 s)"},
    {"CommandMissing",
     "[[check]]\nname = \"m\"\ntype = \"command\"\ncommand = [\"/nonexistent/hashrate-ok\"]\n",
     "4: check \"m\".command: '/nonexistent/hashrate-ok' cannot be run: No such file or "
     "directory"},
    {"RepairNotExecutable",
     "[[check]]\nname = \"m\"\ntype = \"load\"\nmax = 1\nrepair = [\"/etc/passwd\"]\n",
     "5: check \"m\".repair: '/etc/passwd' is not an executable file"},
    {"RebootCommandMissing", "reboot_command = [\"/nonexistent/reboot\"]\n",
     "1: reboot_command: '/nonexistent/reboot' cannot be run: No such file or directory"},
};

// Each row becomes a test with a fixture of its own, so the frames seen at its end can only come
// from that row's runs.
class FeedWrongFile : public FeedOnDevice, public ::testing::WithParamInterface<WrongFile> {};

// Puts the same file through three kinds of run and expects the same complaint from each, so a
// fault cannot be caught by one way of reading the file and slip past another.
TEST_P(FeedWrongFile, IsOneLineWithFileLineAndKeyAndStatus2AndNothingSent) {
    WriteConfig(std::string(GetParam().text) + kGoodCheck);
    // The empty list is the run that would feed. It has no end of its own when the file is good,
    // so here the wrong file alone must make it exit.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--check-config"}, std::vector<std::string>{"--once"},
          std::vector<std::string>{}}) {
        const ProgramRun run = Run(options);
        EXPECT_EQ(run.exitCode(), kExitUsage) << run.err;
        const std::string expected = "rizconfig: " + config() + ":" + GetParam().line;
        // Compares only the beginning, because a row may give just the start of the message:
        // NotToml stops after "not TOML: ", where the parser's own words follow.
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Looked at once after the loop, which covers all three runs.
    EXPECT_TRUE(device.frames().empty());
}

// The row's name becomes the end of the test's name, as in Table/FeedWrongFile.<test>/UnknownKey.
// GoogleTest therefore needs it unique within the table and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Table, FeedWrongFile, ::testing::ValuesIn(kWrongFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A class apart from FeedWrongFile, because a TEST_P runs for every row instantiated on its class:
// on a shared one, these rows would go through the three runs above as well.
class FeedWrongForARun : public FeedOnDevice, public ::testing::WithParamInterface<WrongFile> {};

// These files parse, and their faults show only when values are held against each other or against
// the machine. A period of 10 s with a waiting time of 20 s is the limit case: half of 20 is 10,
// and 10 is not below 10. The command rows tell a path that does not exist, which gives the
// system's reason, from one that exists but cannot be executed.
TEST_P(FeedWrongForARun, CheckConfigSaysSoWithFileLineAndKey) {
    WriteConfig(std::string(GetParam().text) + kGoodCheck);
    const ProgramRun run = Run({"--check-config"});
    EXPECT_EQ(run.exitCode(), kExitUsage) << run.out;
    // The whole output is compared here, newline included, so these rows must give their message
    // in full.
    EXPECT_EQ(run.err, "rizconfig: " + config() + ":" + GetParam().line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(device.frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FeedWrongForARun, ::testing::ValuesIn(kWrongForARun),
                         [](const auto& info) { return std::string(info.param.name); });

// A file or program that a user other than root or the feeder's own could change is refused, as
// sshd's StrictModes refuses keys: whoever could rewrite it would run code as the feeder.
struct TrustCase {
    const char* name;
    // Permissions of the configuration file, of the directory that holds the program, and of the
    // program itself, in that order.
    mode_t configMode, binMode, programMode;
    uid_t configOwner, programOwner;  // 0: this user's (whoever runs the test)
    // What follows "rizconfig: " + the file's path; "" for a file that is good. BIN stands for
    // the program's directory.
    const char* error;
};

void PrintTo(const TrustCase& c, std::ostream* out) {
    *out << c.name;
}

// Must differ from 0, which in a row means that the owner is left alone. The rows' messages spell
// this number out, so the two have to change together.
constexpr uid_t kOtherUser = 65534;

// Each refused row differs from "Fine" in a single value, so its message can have no other cause.
// Write permission for the group is enough to be refused: 0664 fails just as 0666 does.
const TrustCase kTrustCases[] = {
    {"Fine", 0644, 0755, 0755, 0, 0, ""},
    {"FileWritableByAll", 0666, 0755, 0755, 0, 0,
     ": not safe to use: CONFIG is writable by other users (mode 0666)"},
    {"FileWritableByTheGroup", 0664, 0755, 0755, 0, 0,
     ": not safe to use: CONFIG is writable by other users (mode 0664)"},
    {"FileOwnedByAnother", 0644, 0755, 0755, kOtherUser, 0,
     ": not safe to use: CONFIG is owned by uid 65534, not by root or this user"},
    {"ProgramWritableByAll", 0644, 0755, 0777, 0, 0,
     ":5: check \"m\".command: 'BIN/ok' is not safe to run: BIN/ok is writable by other users "
     "(mode 0777)"},
    {"GroupWritableDirectoryAboveTheProgram", 0644, 0775, 0755, 0, 0,
     ":5: check \"m\".command: 'BIN/ok' is not safe to run: BIN is writable by other users "
     "(mode 0775)"},
    {"ProgramOwnedByAnother", 0644, 0755, 0755, 0, kOtherUser,
     ":5: check \"m\".command: 'BIN/ok' is not safe to run: BIN/ok is owned by uid 65534, not "
     "by root or this user"},
};

class FeedFileTrust : public FeedOnDevice, public ::testing::WithParamInterface<TrustCase> {};

// Builds a good file with one program, then changes modes and owners as the row says and lets
// --check-config judge the result.
TEST_P(FeedFileTrust, OnlyRootOrTheFeedersOwnUserMayChangeTheFileOrItsPrograms) {
    const TrustCase& c = GetParam();
    // Giving a file away needs root's rights, so the two rows that change an owner are skipped for
    // an ordinary user; the others run for anyone.
    if ((c.configOwner || c.programOwner) && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string bin = file("bin"), program = bin + "/ok";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    WriteExecutable(program, "#!/bin/sh\nexit 0\n");
    // The command is the fifth line of this text, which is where the ":5:" in the rows comes from.
    // A line added before it would shift that number.
    WriteConfig(
        "[[check]]\nname = \"m\"\ntype = \"command\"\ninterval = 5\n"
        "command = [\"" +
        program + "\"]\n");
    // Set by chmod after everything exists, because the modes given at creation are cut down by
    // the umask: 0666 or 0777 might not come out as written.
    ASSERT_EQ(::chmod(config().c_str(), c.configMode), 0);
    ASSERT_EQ(::chmod(bin.c_str(), c.binMode), 0);
    ASSERT_EQ(::chmod(program.c_str(), c.programMode), 0);
    if (c.configOwner) {
        // A group of -1 leaves the file's group as it is, so only the owner changes.
        ASSERT_EQ(::chown(config().c_str(), c.configOwner, -1), 0);
    }
    if (c.programOwner) {
        ASSERT_EQ(::chown(program.c_str(), c.programOwner, -1), 0);
    }

    const ProgramRun run = Run({"--check-config"});
    if (std::string(c.error).empty()) {
        EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
        EXPECT_EQ(run.out, config() + ": good: 1 check\n");
        return;
    }
    // The rows cannot know the temporary paths, so CONFIG and BIN are filled in here. A row may
    // use a word twice ('BIN/ok' and BIN/ok), hence the inner loop, which searches from the front
    // again after each replacement. It ends only if the path put in does not itself contain the
    // word.
    std::string expected = "rizconfig: " + config() + c.error + "\n";
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{"CONFIG", config()}, {"BIN", bin}})
        for (std::size_t at = expected.find(name); at != std::string::npos;
             at = expected.find(name))
            expected.replace(at, name.size(), path);
    EXPECT_EQ(run.exitCode(), kExitUsage) << run.out;
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, FeedFileTrust, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

using FeedFile = FeedOnDevice;

// WriteConfig is not called, so config() names a file that does not exist. The message has no line
// number, as no line was ever read.
TEST_F(FeedFile, MissingIsOneLineWithTheSystemsReason) {
    const ProgramRun run = Run({"--check-config"});
    EXPECT_EQ(run.exitCode(), kExitUsage);
    EXPECT_EQ(run.err, "rizconfig: " + config() + ": cannot read: No such file or directory\n");
}

// Eight checks, one of each type but load. The programs named must exist, hence /bin/true, while
// the test creates none of the files the checks would look at. The values also sit on the allowed
// side of the rules above: 2.5 s is below half of 120 s, a timeout of 10 s is within its interval
// of 30 s, and retry = 0 is accepted though 0.0004 is not.
TEST_F(FeedFile, CheckConfigSaysAGoodFileIsGoodAndOpensNothing) {
    WriteConfig(
        "device = \"COM5\"\nperiod = 2.5\naction = \"warn\"\nmetrics = \"/tmp/x.prom\"\n"
        "reboot_command = [\"/bin/true\"]\non_stop = \"keep\"\n"
        "[settings]\nwaiting = 120\nreset = 10\nmode = \"delayed\"\ndelay = 30\n"
        "[[check]]\nname = \"miner\"\ntype = \"command\"\ncommand = [\"/bin/true\", \"--x\"]\n"
        "interval = 30\ntimeout = 10\nretry = 0\nrepair = [\"/bin/true\"]\naction = \"reboot\"\n"
        "[[check]]\nname = \"log\"\ntype = \"file-age\"\npath = \"/var/log/x\"\nmax_age = 60\n"
        "[[check]]\nname = \"pid\"\ntype = \"process\"\npidfile = \"/run/x.pid\"\n"
        "[[check]]\nname = \"web\"\ntype = \"unit\"\nunit = \"nginx.service\"\n"
        "[[check]]\nname = \"port\"\ntype = \"tcp\"\nhost = \"localhost\"\nport = 80\n"
        "[[check]]\nname = \"mem\"\ntype = \"memory\"\nmin_available_mib = 100\n"
        "[[check]]\nname = \"root\"\ntype = \"disk\"\npath = \"/\"\nmin_free_mib = 1\n"
        "min_free_inodes = 10\n"
        "[[check]]\nname = \"cpu\"\ntype = \"temperature\"\ninput = \"/sys/x\"\n"
        "max_celsius = 90\n");
    const ProgramRun run = Run({"--check-config"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.err;
    EXPECT_EQ(run.out, config() + ": good: 8 checks\n");
    EXPECT_TRUE(device.frames().empty());
}

// One check of each outcome and kind that --once can run without a network or a sensor of its
// own: the table has a line per check, and a failure makes the status 9.
TEST_F(FeedFile, OnceRunsEveryCheckOncePrintsATableAndFeedsNothing) {
    const std::string stamp = file("stamp"), pidfile = file("pid"), input = file("temp");
    std::ofstream(stamp) << "x";
    std::ofstream(pidfile) << ::getpid() << "\n";
    std::ofstream(input) << "95000\n";
    std::string ownName = ReadFile("/proc/self/comm");
    ownName = ownName.substr(0, ownName.find('\n'));
    const std::string checks =
        "[[check]]\nname = \"true\"\ntype = \"command\"\ncommand = [\"/bin/true\"]\n"
        "[[check]]\nname = \"fresh\"\ntype = \"file-age\"\npath = \"" +
        stamp +
        "\"\nmax_age = 600\n"
        "[[check]]\nname = \"alive\"\ntype = \"process\"\npidfile = \"" +
        pidfile +
        "\"\n"
        // This test's own process, found by its name among all of /proc.
        "[[check]]\nname = \"named\"\ntype = \"process\"\nprocess = \"" +
        ownName +
        "\"\n"
        "[[check]]\nname = \"good\"\ntype = \"unit\"\nunit = \"good.service\"\n"
        "[[check]]\nname = \"load\"\ntype = \"load\"\nmax = 10000\n"
        "[[check]]\nname = \"mem\"\ntype = \"memory\"\nmin_available_mib = 1\n"
        "[[check]]\nname = \"disk\"\ntype = \"disk\"\npath = \"" +
        files.path() + "\"\nmin_free_mib = 0\n";
    WriteConfig(checks);
    ProgramRun run = Run({"--once"});
    EXPECT_EQ(run.exitCode(), kExitDone) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).size(), 9u) << run.out;
    EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;

    WriteConfig(checks + "[[check]]\nname = \"hot\"\ntype = \"temperature\"\ninput = \"" + input +
                "\"\nmax_celsius = 80\n"
                "[[check]]\nname = \"bad\"\ntype = \"unit\"\nunit = \"bad.service\"\n"
                "[[check]]\nname = \"gone\"\ntype = \"process\"\nprocess = \"no-such-process-x\"\n"
                "[[check]]\nname = \"false\"\ntype = \"command\"\n"
                "command = [\"/bin/sh\", \"-c\", \"echo hash rate 0; exit 3\"]\n");
    run = Run({"--once"});
    EXPECT_EQ(run.exitCode(), kExitCheckFailed) << run.out << run.err;
    for (const char* line :
         {"hot    temperature  FAILED  " /* table columns */, "95.0 degrees C (at most 80)",
          "bad.service is failed", "no process named no-such-process-x is running",
          "exited with 3: hash rate 0"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    EXPECT_TRUE(device.frames().empty());
    EXPECT_TRUE(Heartbeats() == 0);
}

// The disk check's findings as --once prints them. The file systems that the run must not meet
// on a developer's machine, one mounted read-only and one full, are tmpfs mounts made for the run
// alone, in a mount namespace of its own (a user namespace too where the test is not root).
struct DiskCase {
    const char* name;
    const char* mount;   // tmpfs options for the checked directory; "" for none
    const char* limits;  // the check's own lines after path
    bool healthy;
    const char* detail;  // what the table's line says of the path
};

void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.name;
}

const DiskCase kDiskCases[] = {
    {"Fine", "", "min_free_mib = 0\n", true, " MiB and "},
    {"SpaceBelowTheMinimum", "", "min_free_mib = 1000000000\n", false,
     " MiB free, below 1000000000"},
    {"ReadOnlyFileSystem", "ro", "min_free_mib = 0\n", false, ": the file system is read-only"},
    // Room for no page at all: the probe's one byte cannot be written.
    {"FullFileSystem", "size=4k", "min_free_mib = 0\n", false,
     ": cannot write a file: No space left on device"},
};

class FeedDiskCheck : public FeedOnDevice, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(FeedDiskCheck, SaysWhatItFoundAndLeavesNoFileBehind) {
    const DiskCase& c = GetParam();
    const std::string dir = file("disk");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    WriteConfig("[[check]]\nname = \"disk\"\ntype = \"disk\"\npath = \"" + dir + "\"\n" + c.limits);
    std::vector<std::string> argv = Argv({"--once"});
    if (*c.mount) {
        std::vector<std::string> inNamespace = {"/usr/bin/unshare", "--mount"};
        if (::geteuid() != 0)
            inNamespace.insert(inNamespace.begin() + 1, {"--user", "--map-root-user"});
        // A full one is filled first: what is left of it is less than a page.
        for (const char* word :
             {"/bin/sh", "-c",
              "mount -t tmpfs -o \"$0\" tmpfs \"$1\" && "
              "{ dd if=/dev/zero of=\"$1/fill\" bs=1k 2>/dev/null; true; } && shift && "
              "exec \"$@\""})
            inNamespace.push_back(word);
        inNamespace.push_back(c.mount);
        inNamespace.push_back(dir);
        argv.insert(argv.begin(), inNamespace.begin(), inNamespace.end());
    }
    const ProgramRun run = RunProgram(argv, Environment(), kRunLimit);
    EXPECT_EQ(run.exitCode(), c.healthy ? kExitDone : kExitCheckFailed) << run.out << run.err;
    const std::size_t at = run.out.find(dir + ":");
    ASSERT_NE(at, std::string::npos) << run.out << run.err;
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_NE(line.find(c.detail), std::string::npos) << line;
    // The probe's file has no name, or is removed: nothing of it is left in the directory.
    if (!*c.mount) {
        EXPECT_EQ(::rmdir(dir.c_str()), 0) << "something was left in " << dir;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FeedDiskCheck, ::testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace feed_test
