// What the command line says on stderr about a read: a reply it could not read, whole and
// escaped, and the values it shows otherwise than the device sent them.
//
//   TellUnreadable  one line on stderr with the raw reply, escaped (the run then ends with 6)
//   TellWarnings    one line on stderr for each warning of a read
#pragma once

#include <string>
#include <vector>

void TellUnreadable(const std::string& failure, const std::string& raw);
void TellWarnings(const std::vector<std::string>& warnings);
