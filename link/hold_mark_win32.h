// Windows only: the names of the objects by which a rizconfig that holds a port is known: the
// named mutex that marks its hold for as long as it lasts (the system drops it with the holder,
// however the holder ends), and the port's name in the relay's pipe.
#pragma once

#include <string>

std::string HoldMarkName(const std::string& devicePath);
// The port's own name ("COM5") from its device path, in capitals: the relay's pipe is named
// after it too.
std::string PortObjectName(const std::string& devicePath);
