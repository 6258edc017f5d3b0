/*
 * Turns a TOML file into a FeedConfig, or into one line of text about the first fault found.
 * ReadFeedConfig opens and parses the file and hands the root to Read, which reads the top level,
 * then [settings], then the checks in file order. Each of these is wrapped in a Table that
 * remembers which keys were asked for, so RefuseUnknown has to come after the last read of its
 * table. A fault is thrown as Wrong from any depth and becomes text in ReadFeedConfig, so a
 * half-read configuration is not handed out.
 */
#include "feed/feed_config.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "feed/file_trust.h"
#include "operations/shown_values.h"

namespace {

// The limits of the file's values. A check's interval and retry go up to a day; the period is
// the device's business (1 to 60 s, below half its waiting time).
constexpr double kLongestSeconds = 86400;
constexpr double kShortestPeriod = 1, kLongestPeriod = 60;
constexpr std::size_t kLongestName = 64;

// Used in both directions: ReadCheck goes from the file's word to the kind, CheckKindName from the
// kind back to the word. A new CheckKind needs a row here, or the file cannot name it and it
// prints as "?".
struct Kind {
    const char* name;
    CheckKind kind;
};
constexpr Kind kKinds[] = {
    {"command", CheckKind::Command},
    {"file-age", CheckKind::FileAge},
    {"process", CheckKind::Process},
    {"unit", CheckKind::Unit},
    {"tcp", CheckKind::Tcp},
    {"load", CheckKind::Load},
    {"memory", CheckKind::Memory},
    {"disk", CheckKind::Disk},
    {"temperature", CheckKind::Temperature},
    {"service", CheckKind::Service},
};

// "command, file-age, ... or temperature": the kinds of this system.
std::string KindsHere() {
    std::vector<std::string> names;
    for (const Kind& kind : kKinds) {
        if (!KindElsewhere(kind.kind)) names.push_back(kind.name);
    }
    std::string text;
    // Three names a, b, c give "a, b or c": the first gets no separator, the last " or ". Testing
    // i == 0 first keeps a lone name free of " or ".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// Thrown at the first fault found: the file is refused whole.
struct Wrong {
    // The line of the faulty node, or of its table when the key is missing and has no line of its
    // own.
    int line;
    std::string key, what;
};

int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// One table of the file. Every key must be taken by the reader; what is left is unknown.
// The keys of the file's top level. TOML puts a key written after a [[check]] into that check:
// such a key is told where it belongs.
constexpr std::string_view kTopLevelKeys[] = {"device",         "period",   "metrics",
                                              "reboot_command", "shutdown", "on_stop"};

// Readers return nullopt for an absent key and throw for a wrong one, so the caller decides
// whether absence is a default or a fault.
class Table {
public:
    Table(const toml::table& table, std::string scope, bool checkPrograms = false)
        : table_(table), scope_(std::move(scope)), checkPrograms_(checkPrograms) {}

    // The scope goes in front as it is, with its own dot: `check "web".` and "port" give `check
    // "web".port`; the top level has an empty scope.
    std::string Key(std::string_view key) const { return scope_ + std::string(key); }
    int Line() const { return LineOf(table_); }

    // An absent key counts as taken too, and taking one twice does no harm. Callers rely on that:
    // they take the node for its line number, then read the same key through String, Number or
    // Integer.
    const toml::node* Take(std::string_view key) {
        taken_.insert(std::string(key));
        return table_.get(key);
    }

    // A null `at` falls back on the table's own line. Being [[noreturn]], it lets callers go on as
    // if the tested value were good, with no return after the call.
    [[noreturn]] void Fail(const toml::node* at, std::string_view key, std::string what) const {
        throw Wrong{at ? LineOf(*at) : Line(), Key(key), std::move(what)};
    }

    std::optional<std::string> String(std::string_view key) {
        const toml::node* node = Take(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) Fail(node, key, "must be a string");
        return node->value<std::string>();
    }

    std::optional<double> Number(std::string_view key) {
        const toml::node* node = Take(key);
        if (!node) return std::nullopt;
        // TOML keeps whole and fractional numbers apart; both are accepted here, so 5 and 5.0 read
        // alike. inf and nan are TOML floats as well and pass this test.
        if (!node->is_number()) Fail(node, key, "must be a number");
        return node->value<double>();
    }

    std::optional<long long> Integer(std::string_view key, long long low, long long high) {
        const toml::node* node = Take(key);
        if (!node) return std::nullopt;
        // 5.0 is refused here, as TOML makes it a float. Both limits of the range are allowed
        // values.
        if (!node->is_integer()) Fail(node, key, "must be a whole number");
        const long long value = *node->value<long long>();
        if (value < low || value > high)
            Fail(node, key,
                 std::to_string(value) + " is not from " + std::to_string(low) + " to " +
                     std::to_string(high));
        return value;
    }

    // Seconds, whole or not, within [low, high]; `low` itself only when `lowIncluded`.
    std::optional<Milliseconds> Seconds(std::string_view key, double low, double high,
                                        bool lowIncluded = true) {
        const toml::node* node = Take(key);
        const std::optional<double> value = Number(key);
        if (!value) return std::nullopt;
        // nan compares false with both limits and would slip through them, hence the isfinite
        // test.
        if (!std::isfinite(*value) || *value > high || *value < low ||
            (!lowIncluded && *value == low)) {
            // With the low end excluded, a timeout of 0 reads "0 s is not above 0 and up to 86400
            // s".
            Fail(node, key,
                 Text(*value) + " s is not " + (lowIncluded ? "from " : "above ") + Text(low) +
                     (lowIncluded ? " to " : " and up to ") + Text(high) + " s");
        }
        // Rounds to the nearest millisecond: 2.5 gives 2500, 0.0006 gives 1, and 0.0004 gives 0,
        // which the next test refuses. A plain 0 passes that test where the range allows it, as
        // for retry.
        const Milliseconds ms(static_cast<long long>(std::llround(*value * 1000)));
        // Times are kept in whole milliseconds: a time above 0 that rounds to none would be
        // a check that never gets to run (a timeout of 0 always fails).
        if (*value > 0 && ms.count() == 0)
            Fail(node, key, Text(*value) + " s is less than a millisecond");
        return ms;
    }

    // An argv: a non-empty array of strings whose program is an absolute path.
    std::optional<std::vector<std::string>> Program(std::string_view key) {
        const toml::node* node = Take(key);
        if (!node) return std::nullopt;
        const toml::array* array = node->as_array();
        if (!array) Fail(node, key, "must be an array of strings, the program first");
        std::vector<std::string> argv;
        for (const toml::node& element : *array) {
            // The fault is placed at the element, which in an array over several lines may be well
            // below the key.
            if (!element.is_string()) Fail(&element, key, "must be an array of strings");
            argv.push_back(*element.value<std::string>());
        }
        // Has to come before the path tests, since front() of an empty vector is undefined.
        if (argv.empty()) Fail(node, key, "must name a program");
        if (!AbsolutePathHere(argv.front()))
            Fail(node, key, "'" + argv.front() + "' is not an absolute path (no shell, no PATH)");
        // The error_code form does not throw when the path cannot be examined. A filesystem_error
        // would pass by both handlers in ReadFeedConfig, which take parse_error and Wrong.
        std::error_code noSuchFile;
        const bool exists = std::filesystem::exists(argv.front(), noSuchFile);
        // Set for a `whole` reading. Without it, a program that is not there yet does not refuse
        // the file.
        if (checkPrograms_) {
            if (const std::optional<std::string> why = WhyNotRunnable(argv.front()))
                Fail(node, key, "'" + argv.front() + "' " + *why);
        }
        // Run by the feeder as its own user: someone else who could rewrite it would run
        // code as the feeder. One not there yet is told when it is run.
        if (exists)
            if (const auto why = OthersCouldChange(argv.front()))
                Fail(node, key, "'" + argv.front() + "' is not safe to run: " + *why);
        return argv;
    }

    // An optional path that is absent comes back as an empty string, which ReadKindKeys takes as
    // "not given" for pidfile. The node is fetched without Take because String marks the key.
    std::string AbsolutePath(std::string_view key, bool required) {
        const toml::node* node = table_.get(key);
        const std::optional<std::string> path = String(key);
        if (!path) {
            if (required) Fail(nullptr, key, "missing");
            return {};
        }
        if (!AbsolutePathHere(*path)) Fail(node, key, "'" + *path + "' is not an absolute path");
        return *path;
    }

    // `topLevelBefore`: the table is a check, after which a top-level key cannot be written.
    void RefuseUnknown(bool topLevelBefore = false) const {
        // Fail throws, so one leftover key is reported and the rest wait for the next reading.
        for (auto&& [key, node] : table_) {
            if (taken_.contains(std::string(key.str()))) continue;
            // A `period` written below a [[check]] lands here. "action" is not in the list because
            // a check may have one of its own, so it is never left over.
            if (topLevelBefore && std::find(std::begin(kTopLevelKeys), std::end(kTopLevelKeys),
                                            key.str()) != std::end(kTopLevelKeys))
                Fail(&node, key.str(),
                     "not a check's key: it belongs to the whole file; write it before the first "
                     "[[check]]");
            Fail(&node, key.str(), "unknown key");
        }
    }

    bool checkPrograms() const { return checkPrograms_; }

    // %g keeps six significant digits and drops trailing zeros: 60 gives "60", 1.5 gives "1.5".
    static std::string Text(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

private:
    // A reference, not a copy: the parsed root must outlive the Table and the nodes it returns.
    const toml::table& table_;
    std::string scope_;
    std::set<std::string> taken_;
    bool checkPrograms_ = false;
};

// Serves both the file's default action and a check's own; the fallback is returned when the key
// is absent.
FeedAction Action(Table& table, std::string_view key, FeedAction fallback) {
    const toml::node* node = table.Take(key);
    const std::optional<std::string> name = table.String(key);
    if (!name) return fallback;
    if (*name == "reset") return FeedAction::Reset;
    if (*name == "reboot") return FeedAction::Reboot;
    if (*name == "warn") return FeedAction::Warn;
    table.Fail(node, key, "'" + *name + "' is not reset, reboot or warn");
}

// "keep" or "disarm" (the default): whether the device stays armed.
bool KeepOrDisarm(Table& table, std::string_view key) {
    const toml::node* node = table.Take(key);
    // Absence means false, that is, disarm. Past this line String cannot come back empty, since
    // the key exists and a wrong type throws.
    if (!node) return false;
    const std::optional<std::string> value = table.String(key);
    if (value != "keep" && value != "disarm")
        table.Fail(node, key, "'" + value.value_or("") + "' is not disarm or keep");
    return value == "keep";
}

// Plain ASCII ranges instead of isalnum, so the locale has no say and the bytes of an accented
// letter are refused. Check names and unit names share this set; widening it widens both.
bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// systemd's unit names: letters, digits and ":-_.\@", and never an option.
bool UnitName(const std::string& unit) {
    if (unit.empty() || unit.front() == '-' || unit.size() > 256) return false;
    for (const char c : unit) {
        if (!NameCharacter(c) && c != ':' && c != '\\' && c != '@') return false;
    }
    return true;
}

// Takes just the keys of the check's own kind. A key of another kind, such as `port` in a disk
// check, stays untaken and is refused by the RefuseUnknown that ReadCheck calls afterwards.
void ReadKindKeys(Table& table, CheckConfig& check) {
    // Unwraps what a reader returned and makes absence a fault at the check's line. A value of the
    // wrong type has already thrown inside the reader.
    const auto require = [&table](auto value, std::string_view key) {
        if (!value) table.Fail(nullptr, key, "missing");
        return *value;
    };
    switch (check.kind) {
        case CheckKind::Command:
            check.command = require(table.Program("command"), "command");
            break;
        case CheckKind::FileAge:
            check.path = table.AbsolutePath("path", true);
            // Up to ten days (864000 s), longer than the other times of a check; 0 is refused.
            check.maxAge =
                require(table.Seconds("max_age", 0, 10 * kLongestSeconds, false), "max_age");
            break;
        case CheckKind::Process: {
            check.pidfile = table.AbsolutePath("pidfile", false);
            const toml::node* node = table.Take("process");
            check.process = table.String("process").value_or("");
            // Equal emptiness means both were given or neither was, and one test refuses both
            // cases. An empty string counts as not given.
            if (check.pidfile.empty() == check.process.empty())
                table.Fail(node, "process", "give either pidfile or process, not both");
            if (!check.process.empty() && check.process.find('/') != std::string::npos)
                table.Fail(node, "process", "a process name has no '/'");
            break;
        }
        case CheckKind::Unit: {
            const toml::node* node = table.Take("unit");
            check.unit = require(table.String("unit"), "unit");
            if (!UnitName(check.unit))
                table.Fail(node, "unit", "'" + check.unit + "' is not a systemd unit name");
            break;
        }
        case CheckKind::Tcp:
            check.host = require(table.String("host"), "host");
            // The empty test comes first because front() needs a character. Take is called again
            // just to get the node for its line.
            if (check.host.empty() || check.host.front() == '-')
                table.Fail(table.Take("host"), "host", "is not a host name or address");
            check.port = static_cast<int>(require(table.Integer("port", 1, 65535), "port"));
            break;
        case CheckKind::Load: {
            const toml::node* node = table.Take("max");
            check.maxLoad = require(table.Number("max"), "max");
            // Written as !(x > 0) and not x <= 0 so that nan is refused too.
            if (!(check.maxLoad > 0)) table.Fail(node, "max", "must be above 0");
            break;
        }
        case CheckKind::Memory:
            // The upper limit of 2^40 MiB is 2^60 bytes, which still fits a signed 64-bit integer.
            check.minAvailableMib =
                require(table.Integer("min_available_mib", 1, 1LL << 40), "min_available_mib");
            break;
        case CheckKind::Disk:
            check.path = table.AbsolutePath("path", true);
            // An absent limit stays unset, which keeps it apart from a written 0, allowed by the
            // range.
            check.minFreeMib = table.Integer("min_free_mib", 0, 1LL << 40);
            check.minFreeInodes = table.Integer("min_free_inodes", 0, 1LL << 40);
            break;
        case CheckKind::Service: {
            const toml::node* node = table.Take("service");
            check.service = require(table.String("service"), "service");
            if (check.service.empty() || check.service.size() > 256 ||
                check.service.find_first_of("/\\") != std::string::npos)
                table.Fail(node, "service", "'" + check.service + "' is not a service name");
            break;
        }
        case CheckKind::Temperature: {
            check.input = table.AbsolutePath("input", true);
            const toml::node* node = table.Take("max_celsius");
            check.maxCelsius = require(table.Number("max_celsius"), "max_celsius");
            if (check.maxCelsius < -273 || check.maxCelsius > 1000)
                table.Fail(node, "max_celsius", "is not from -273 to 1000");
            break;
        }
    }
}

// Runs before the rest of the check is read, because later messages call the check by its name.
// Until the name is known the check goes by its position, counted from 1: "check[2].name".
std::string ReadName(const toml::table& raw, std::size_t index, std::set<std::string>& names) {
    Table table(raw, "check[" + std::to_string(index) + "].");
    const toml::node* node = table.Take("name");
    if (!node) table.Fail(nullptr, "name", "missing");
    const std::string name = *table.String("name");
    if (name.empty() || name.size() > kLongestName)
        table.Fail(node, "name", "must be 1 to 64 characters");
    for (const char c : name) {
        if (!NameCharacter(c))
            table.Fail(node, "name", "'" + name + "' has other than letters, digits, -_.");
    }
    // `names` is shared by all checks of one reading, so insert reports a repeat wherever the
    // earlier check stands.
    if (!names.insert(name).second)
        table.Fail(node, "name", "'" + name + "' is the name of an earlier check");
    return name;
}

CheckConfig ReadCheck(const toml::table& raw, std::size_t index, std::set<std::string>& names,
                      bool checkPrograms) {
    CheckConfig check;
    check.name = ReadName(raw, index, names);
    Table table(raw, "check \"" + check.name + "\".", checkPrograms);
    // This is a second Table over the same TOML table, with its own record of taken keys. Without
    // this line RefuseUnknown would call "name" unknown.
    table.Take("name");
    const toml::node* typeNode = table.Take("type");
    const std::optional<std::string> type = table.String("type");
    if (!type) table.Fail(nullptr, "type", "missing");
    bool known = false;
    for (const Kind& kind : kKinds) {
        if (*type == kind.name) {
            check.kind = kind.kind;
            known = true;
        }
    }
    if (!known) table.Fail(typeNode, "type", "'" + *type + "' is not " + KindsHere());
    // A kind that exists but belongs to another system passes the `known` test and gets its own
    // message here, instead of being called unknown.
    if (const std::optional<std::string> elsewhere = KindElsewhere(check.kind))
        table.Fail(typeNode, "type", "'" + *type + "' " + *elsewhere);

    // An absent key keeps the default already in CheckConfig. The interval has to be read before
    // the timeout, which is measured against it.
    check.interval = table.Seconds("interval", 1, kLongestSeconds).value_or(check.interval);
    const toml::node* timeoutNode = table.Take("timeout");
    const std::optional<Milliseconds> timeout = table.Seconds("timeout", 0, kLongestSeconds, false);
    // The default timeout is cut to the interval: with an interval of 5 s it is 5 s, not 10. A
    // written timeout is not cut but refused below if it is longer; equal is allowed.
    check.timeout = timeout.value_or(std::min(check.timeout, check.interval));
    if (check.timeout > check.interval)
        table.Fail(timeoutNode, "timeout",
                   Table::Text(check.timeout.count() / 1000.0) + " s is above its interval (" +
                       Table::Text(check.interval.count() / 1000.0) + " s)");
    check.retry = table.Seconds("retry", 0, kLongestSeconds).value_or(check.retry);
    check.repair = table.Program("repair").value_or(std::vector<std::string>{});
    // Left unset when absent, so that ActionOf can fall back on the file's action. The Reset
    // passed here is not reached, as the key is known to exist.
    if (table.Take("action")) check.action = Action(table, "action", FeedAction::Reset);
    ReadKindKeys(table, check);
    table.RefuseUnknown(true);
    return check;
}

void ReadSettings(const toml::node& node, WantedSettings& wanted) {
    const toml::table* raw = node.as_table();
    // Thrown directly, since there is no Table to call Fail on until the node has proved to be
    // one.
    if (!raw) throw Wrong{LineOf(node), "settings", "must be a table ([settings])"};
    Table table(*raw, "settings.");
    // A key left out stays unset in `wanted`, as do all of them when the file has no [settings].
    wanted.waiting = table.Integer("waiting", kShownMinimum, kShownMaximum);
    wanted.reset = table.Integer("reset", kShownMinimum, kShownMaximum);
    wanted.delay = table.Integer("delay", kShownMinimum, kShownMaximum);
    const toml::node* modeNode = table.Take("mode");
    if (const std::optional<std::string> mode = table.String("mode")) {
        if (*mode == "autostart")
            wanted.startMode = kStartModeAutostart;
        else if (*mode == "delayed")
            wanted.startMode = kStartModeDelayed;
        else
            table.Fail(modeNode, "mode", "'" + *mode + "' is neither autostart nor delayed");
    }
    table.RefuseUnknown();
}

FeedConfig Read(const toml::table& root, const std::string& path, bool whole) {
    FeedConfig config;
    config.file = path;
    Table table(root, "", whole);
    if (const toml::node* node = table.Take("device")) {
        config.device = table.String("device");
        config.deviceLine = LineOf(*node);
        std::string error;
        // Drops the first word of the parser's message, because Fail puts the key in front. If
        // there is no space, npos + 1 wraps to 0 and the whole message is kept.
        if (!ParsePinnedDevice(*config.device, error))
            table.Fail(node, "device", error.substr(error.find(' ') + 1));
    }
    const toml::node* periodNode = table.Take("period");
    config.period = table.Seconds("period", kShortestPeriod, kLongestPeriod);
    config.action = Action(table, "action", FeedAction::Reset);
    if (const toml::node* node = table.Take("metrics")) {
        config.metrics = table.AbsolutePath("metrics", true);
        if (config.metrics->ends_with("/"))
            table.Fail(node, "metrics", "names a directory, not a file");
    }
    config.rebootCommand = table.Program("reboot_command").value_or(std::vector<std::string>{});
    config.keepArmedAtShutdown = KeepOrDisarm(table, "shutdown");
    config.keepArmedOnStop = KeepOrDisarm(table, "on_stop");
    // Must precede the period test below, which needs its waiting time. With waiting = 20, a
    // period of 10 gives 10000 * 2 >= 20000 and is refused, while 9.9 passes.
    if (const toml::node* node = table.Take("settings")) ReadSettings(*node, config.settings);
    // The waiting time the device will have; without [settings] only the device can tell.
    if (whole && config.period && config.settings.waiting &&
        *config.period * 2 >= Milliseconds(*config.settings.waiting * 1000))
        table.Fail(periodNode, "period",
                   Table::Text(config.period->count() / 1000.0) +
                       " s is not below half the waiting time of [settings] (" +
                       std::to_string(*config.settings.waiting) + " s)");

    std::set<std::string> names;
    if (const toml::node* node = table.Take("check")) {
        // A single [check] is a table and not an array, so as_array gives null and the message
        // points to [[check]].
        const toml::array* checks = node->as_array();
        if (!checks || !checks->is_array_of_tables())
            table.Fail(node, "check", "must be tables ([[check]])");
        std::size_t index = 0;
        for (const toml::node& check : *checks)
            config.checks.push_back(ReadCheck(*check.as_table(), ++index, names, whole));
    }
    // Comes last: "settings" and "check" have to be taken before it, or they would count as
    // unknown keys.
    table.RefuseUnknown();
    return config;
}

}  // namespace

const char* CheckKindName(CheckKind kind) {
    for (const Kind& k : kKinds) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

// No default case, so a compiler can warn about a new action that is not handled. Warn shares the
// final return.
const char* FeedActionName(FeedAction action) {
    switch (action) {
        case FeedAction::Reset:
            return "reset";
        case FeedAction::Reboot:
            return "reboot";
        case FeedAction::Warn:
            break;
    }
    return "warn";
}

// With no action in the check or at the top level the result is Reset, the default Read gives the
// file.
FeedAction ActionOf(const FeedConfig& config, const CheckConfig& check) {
    return check.action.value_or(config.action);
}

// Either `config` is set or `error` is filled. Read returns before `config` is assigned, so a
// throw leaves it empty.
ConfigReading ReadFeedConfig(const std::string& path, bool whole) {
    ConfigReading reading;
    // toml++ says only that it could not open the file; the system says why.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reading.error = path + ": cannot read: " + std::strerror(errno);
        return reading;
    }
    // Opening served just to learn the reason for a failure; parse_file opens the path again by
    // itself.
    std::fclose(file);
    // The file says what the feeder runs: one that another user could change is theirs.
    if (const auto why = OthersCouldChange(path)) {
        reading.error = path + ": not safe to use: " + *why;
        return reading;
    }
    try {
        const toml::table root = toml::parse_file(path);
        reading.config = Read(root, path, whole);
    } catch (const toml::parse_error& error) {
        reading.error = path + ":" + std::to_string(error.source().begin.line) +
                        ": not TOML: " + std::string(error.description());
    } catch (const Wrong& wrong) {
        // Gives a line such as `feed.toml:12: check "web".port: missing`.
        reading.error =
            path + ":" + std::to_string(wrong.line) + ": " + wrong.key + ": " + wrong.what;
    }
    return reading;
}
