// The help text, and the one-line answer to a wrong command line.
#pragma once

#include <string>

const char* UsageText();
// "rizconfig: <what>" and "Try 'rizconfig --help'." on stderr; returns status 2.
int UsageError(const std::string& what);
// A first word that would have opened the window where none can be shown: most likely a
// mistyped subcommand or option. `why` says why there is no window; status 2.
int UnknownWordWithoutWindow(const std::string& word, const std::string& why);
// What exists on Linux only (feed, why, hold, sleep-hook, --ports), refused elsewhere: one
// line that says so, and status 2.
int LinuxOnly(const std::string& what);
