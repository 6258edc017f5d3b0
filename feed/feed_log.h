// The feeder's log: one line per event on stderr. Under systemd (stderr is the journal's
// stream, as JOURNAL_STREAM says) each line starts with its priority, "<3>" for an error,
// "<4>" a warning, so that `journalctl -p warning` shows the failures; elsewhere with the
// program's name, as every line of rizconfig.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

void FeedLog(LogPriority priority, const std::string& line);
// The lines go to `file` instead of stderr (the Windows service, which has no stderr); null:
// to stderr again.
void LogToFile(std::FILE* file);

// Seconds as the log says them: "10 s", "2.5 s".
std::string SecondsText(std::chrono::milliseconds ms);
