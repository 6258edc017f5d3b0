// The command line of a subcommand run, parsed strictly: any unknown option, missing value or
// stray word is an error (one line, status 2). The common options --ports and --device go
// before or after the subcommand; every option takes --opt=value too. Values are kept as
// typed and checked by the subcommand, before anything opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class Subcommand { Show, Set, Start, Stop, Alive, Watch, Feed, Why, Hold, SleepHook, Service };

struct SubcommandLine {
    Subcommand which = Subcommand::Show;
    std::optional<std::string> portsDirectory;  // --ports DIR
    std::optional<std::string> device;          // --device DEV
    bool help = false;
    bool version = false;
    bool json = false;  // show, set, watch
    // show
    bool prometheus = false;
    std::optional<std::string> output;
    // set
    std::optional<std::string> waiting, reset, mode, delay;
    bool force = false;
    // watch
    bool follow = false;
    // feed
    std::optional<std::string> config;
    bool dryRun = false, checkConfig = false, once = false;
    // service: install, remove, or run (what the service manager starts)
    std::string serviceAction;
    // stop
    std::optional<std::string> reason;
    // why
    std::optional<std::string> boots;
    // hold
    std::optional<std::string> holdFor;
    bool holdEnd = false;
    // sleep-hook: pre|post, the sleep kind, and the options file it falls back on
    std::string sleepPhase, sleepKind;
    std::optional<std::string> defaultsFile;

    std::string error;  // what is wrong with the command line, for "rizconfig: <error>"
};

// The words that select a subcommand when they are the first argument other than the options.
std::optional<Subcommand> SubcommandNamed(std::string_view word);

SubcommandLine ParseSubcommandLine(int argc, char** argv);
