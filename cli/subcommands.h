// The subcommands, one function each, and the table that runs them (as git's cmd_struct):
//
//   show   read the settings and the cycle state; text, --json or --prometheus, --output FILE
//   set    check the values, read, write what differs (M, D, W, R), read back and compare
//   start, stop, alive   the buttons' frames, then the cycle state
//   watch  the cycle state now and at every change, until an end signal
//   feed   heartbeats while the health checks pass (feed/), until an end signal
//   why    how the last boots ended, from the state record (no device)
//   hold   stop the device for a while, and arm it again when the time is up (or --end)
//   sleep-hook   what the system-sleep hook runs before and after a suspend or hibernation
//   service      (Windows) the feeder as a Windows service: install, remove, and its run
//
// Every one checks its own values before anything opens, then holds the device through a
// DeviceSession: the same exchanges, waits and parsing as the window.
#pragma once

#include <optional>

#include "cli/subcommand_line.h"
#include "operations/port_choice.h"

int RunShow(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunSet(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunStart(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunStop(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunAlive(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunWatch(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunFeed(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunWhy(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunHold(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunSleepHook(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);
int RunService(const SubcommandLine& line, const std::optional<PinnedDevice>& pinned);

// The whole subcommand run, from the parsed line to the exit status (--help and --version are
// the program's): the common options, then the subcommand from the table.
int RunSubcommandLine(const SubcommandLine& line);
