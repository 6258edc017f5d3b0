// What the feeder's file means on each platform: where it is by default, what an absolute path
// and a program that can be run are, and which kinds of check exist here (feed_platform_posix.cpp,
// feed_platform_win32.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

// /etc/rizconfig/feed.toml; C:\ProgramData\rizconfig\feed.toml on Windows.
extern const char* const kDefaultFeedConfig;

enum class CheckKind;

bool AbsolutePathHere(const std::string& path);
// Why `program` cannot be run from here; nothing when it can.
std::optional<std::string> WhyNotRunnable(const std::string& program);
// The kinds of another system are refused with their line: "'load' is a check of Linux".
std::optional<std::string> KindElsewhere(CheckKind kind);
// The signal that has the file read again (SIGHUP); none on Windows.
extern const int kReloadSignal;
// The path of `path` with its links followed, or `path` itself.
std::string ResolvedPath(const std::string& path);
// The reboot asked for when the file names no reboot_command: `systemctl reboot`, found on PATH;
// the system's own `shutdown.exe /r /t 0` on Windows. Nothing when there is none; `why` says so.
std::optional<std::vector<std::string>> DefaultRebootCommand(std::string& why);
