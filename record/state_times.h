// The times of the state record as people read them, in local time: "14:32" for a time in the
// next day (a hold's end), "2026-12-16 03:12" for a boot's events, and ISO 8601 with the
// offset ("2026-12-16T03:12:05+01:00") for JSON.
#pragma once

#include <string>

#include "record/state.h"

std::string ClockTime(StateTime at);
std::string DayAndTime(StateTime at);
std::string IsoTime(StateTime at);
