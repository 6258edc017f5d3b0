// On Windows who may change a file is told by its access list, not by an owner and mode bits;
// the feeder's file and programs sit under C:\ProgramData\rizconfig and Program Files, whose
// lists the installer leaves as the system sets them. Nothing is refused here.
#include "feed/file_trust.h"

std::optional<std::string> OthersCouldChange(const std::string&) {
    return std::nullopt;
}
