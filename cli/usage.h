// The help text, and the one-line answer to a wrong command line.
#pragma once

#include <string>

const char* UsageText();
// "rizconfig: <what>" and "Try 'rizconfig --help'." on stderr; returns status 2.
int UsageError(const std::string& what);
// What exists on Linux only (feed, why, hold, sleep-hook, --ports), refused elsewhere: one
// line that says so, and status 2.
int LinuxOnly(const std::string& what);
