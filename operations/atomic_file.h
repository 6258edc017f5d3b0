// A file that a collector reads while it is being replaced (show --output, the feeder's
// metrics): written to a temporary file in the same directory, flushed to the disk, then renamed
// over the old one, so that a reader finds the old file or the new one, never half of one. On
// failure no temporary file is left.
#pragma once

#include <string>
#include <string_view>

// True when `path` now holds `content` (mode 0644); else `error` says what failed.
bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error);
// Whether a file could be made at `path`: its directory exists and takes new files. Checked
// before the device is asked, so a typo costs no exchange.
bool CanWriteFileAt(const std::string& path, std::string& error);
