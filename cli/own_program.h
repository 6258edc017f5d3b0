// The running program's own path (from /proc/self/exe): the window program and the hold's
// timer are found, or run, from where this rizconfig is. Empty when it cannot be read.
#pragma once

#include <string>

std::string OwnProgramPath();
