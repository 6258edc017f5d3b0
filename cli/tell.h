// What the command line says on stderr about a read: a reply it could not read, whole and
// escaped, and the values it shows otherwise than the device sent them.
//
//   TellAboutPort   one line on stderr that names the port the run opened, as the port
//                   report names it ("COM5 (/dev/ttyACM4)"), before what is said of it
//   TellUnreadable  one such line with the raw reply, escaped (the run then ends with 6)
//   TellWarnings    one line on stderr for each warning of a read
#pragma once

#include <string>
#include <vector>

void TellAboutPort(const std::string& what);
void TellUnreadable(const std::string& failure, const std::string& raw);
void TellWarnings(const std::vector<std::string>& warnings);
