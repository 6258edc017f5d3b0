// Windows only: the named mutex by which a rizconfig marks the port it holds, for as long as it
// holds it (the system drops it with the holder, however the holder ends).
#pragma once

#include <string>

std::string HoldMarkName(const std::string& devicePath);
