/*
 * Turns the words of a subcommand run into one SubcommandLine. ParseSubcommandLine binds CLI11
 * options straight to the fields of that struct, lets the parser fill them, then maps the parsed
 * subcommand's name to its enum value through the word table and refuses options that contradict
 * each other. Failures do not leave as exceptions of the parser: its error goes through the
 * rewording helpers into the error field, which callers must test before they use the rest.
 */
#include "cli/subcommand_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// ParseSubcommandLine looks its parsed name up here and dereferences the result unchecked, so a
// word given to add_subcommand must stand here spelled the same.
constexpr std::array<std::pair<std::string_view, Subcommand>, 11> kWords = {{
    {"show", Subcommand::Show},
    {"set", Subcommand::Set},
    {"start", Subcommand::Start},
    {"stop", Subcommand::Stop},
    {"alive", Subcommand::Alive},
    {"watch", Subcommand::Watch},
    {"feed", Subcommand::Feed},
    {"why", Subcommand::Why},
    {"hold", Subcommand::Hold},
    {"sleep-hook", Subcommand::SleepHook},
    {"service", Subcommand::Service},
}};

// The first word of the command line that the parser could not place, in the order typed: a
// mistyped option that has a value leaves both behind ("--waitng 5"), and the option is what
// went wrong.
std::string FirstUnplaced(const CLI::App& app, int argc, char** argv) {
    // The argument true also collects from the subcommands, since a stray word may be kept by the
    // subcommand rather than by the app.
    const std::vector<std::string> extras = app.remaining(true);
    for (int i = 1; i < argc; ++i) {
        if (std::find(extras.begin(), extras.end(), argv[i]) != extras.end()) return argv[i];
    }
    return extras.empty() ? std::string() : extras.front();
}

// CLI11's messages, said the way GNU tools say them.
std::string Reworded(const CLI::ParseError& error, const CLI::App& app, int argc, char** argv) {
    const std::string what = error.what();
    // Leftover words are told apart by their first character: "extra" is an unexpected argument,
    // while "--waitng=5" is cut at the equals sign and reported as the unknown option '--waitng'.
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        const std::string word = FirstUnplaced(app, argc, argv);
        if (word.rfind('-', 0) != 0) return "unexpected argument '" + word + "'";
        return "unknown option '" + word.substr(0, word.find('=')) + "'";
    }
    const auto colon = what.find(':');
    // Only texts that begin with an option name are reworded: "--mode: 1 required TEXT missing"
    // becomes "option '--mode' needs a value". Both words are looked for because a message about a
    // repeated option can hold "required" too.
    if (colon != std::string::npos && what.rfind("--", 0) == 0) {
        const std::string option = what.substr(0, colon);
        if (what.find("required", colon) != std::string::npos &&
            what.find("missing", colon) != std::string::npos)
            return "option '" + option + "' needs a value";
        if (what.find("At Most", colon) != std::string::npos)
            return "option '" + option + "' is given more than once";
    }
    return what;
}

}  // namespace

// The match is exact and case counts, so "Show" gives nothing.
std::optional<Subcommand> SubcommandNamed(std::string_view word) {
    for (const auto& [name, which] : kWords) {
        if (word == name) return which;
    }
    return std::nullopt;
}

SubcommandLine ParseSubcommandLine(int argc, char** argv) {
    SubcommandLine line;
    CLI::App app("rizconfig", "rizconfig");
    // One help text for everything, printed by the program; the parser makes none.
    app.set_help_flag();
    app.add_flag("-h,--help", line.help);
    app.add_flag("--version", line.version);
    app.add_option("--ports", line.portsDirectory);
    app.add_option("--device", line.device);
    // Options of the program also come after the subcommand: `rizconfig show --device COM5`.
    app.fallthrough();
    // Without a subcommand the parse fails, which is what lets front() be called below without a
    // test for an empty list.
    app.require_subcommand(1, 1);

    CLI::App* show = app.add_subcommand("show");
    // Several subcommands bind the same json field, and feed and service share config; only one
    // subcommand runs, so they do not compete for it.
    show->add_flag("--json", line.json);
    show->add_flag("--prometheus", line.prometheus);
    show->add_option("--output", line.output);

    CLI::App* set = app.add_subcommand("set");
    set->add_option("--waiting", line.waiting);
    set->add_option("--reset", line.reset);
    set->add_option("--mode", line.mode);
    set->add_option("--delay", line.delay);
    set->add_flag("--force", line.force);
    set->add_flag("--json", line.json);

    app.add_subcommand("start");
    CLI::App* stop = app.add_subcommand("stop");
    stop->add_option("--reason", line.reason);
    app.add_subcommand("alive");
    CLI::App* watch = app.add_subcommand("watch");
    watch->add_flag("--json", line.json);
    watch->add_flag("--follow", line.follow);
    CLI::App* feed = app.add_subcommand("feed");
    feed->add_option("--config", line.config);
    feed->add_flag("--dry-run", line.dryRun);
    feed->add_flag("--check-config", line.checkConfig);
    feed->add_flag("--once", line.once);

    CLI::App* why = app.add_subcommand("why");
    why->add_flag("--json", line.json);
    why->add_option("--boots", line.boots);

    CLI::App* hold = app.add_subcommand("hold");
    hold->add_option("--for", line.holdFor);
    hold->add_flag("--end", line.holdEnd);

    CLI::App* sleepHook = app.add_subcommand("sleep-hook");
    sleepHook->add_option("--defaults", line.defaultsFile);
    // A name without dashes makes a positional argument. A missing phase already fails in the
    // parse, while a missing kind leaves its string empty.
    sleepHook->add_option("phase", line.sleepPhase)->required();
    sleepHook->add_option("kind", line.sleepKind);

    CLI::App* service = app.add_subcommand("service");
    service->add_option("action", line.serviceAction)->required();
    service->add_option("--config", line.config);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // The return leaves which at its default, Show, so it means nothing while error is set.
        line.error = Reworded(error, app, argc, argv);
        return line;
    }
    line.which = *SubcommandNamed(app.get_subcommands().front()->get_name());
    if (line.json && line.prometheus) line.error = "show takes --json or --prometheus, not both";
    // The flags add up as 0 or 1: --dry-run with --once gives 2 and is refused.
    if (line.dryRun + line.checkConfig + line.once > 1)
        line.error = "feed takes one of --dry-run, --check-config, --once";
    if (line.holdFor && line.holdEnd) line.error = "hold takes --for or --end, not both";
    // The test of which comes first because sleepPhase is empty for the other subcommands and
    // would fail here.
    if (line.which == Subcommand::SleepHook && line.sleepPhase != "pre" &&
        line.sleepPhase != "post")
        line.error = "sleep-hook: '" + line.sleepPhase + "' is neither pre nor post";
    // The action run passes too, although the message names only the two others.
    if (line.which == Subcommand::Service && line.serviceAction != "install" &&
        line.serviceAction != "remove" && line.serviceAction != "run")
        line.error = "service: '" + line.serviceAction + "' is neither install nor remove";
    if (line.which == Subcommand::Service && line.serviceAction == "remove" && line.config)
        line.error = "service remove takes no --config";
    return line;
}
