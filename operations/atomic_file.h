// A file that a collector reads while it is being replaced (show --output, the feeder's
// metrics): written to a temporary file in the same directory, flushed to the disk, then renamed
// over the old one, so that a reader finds the old file or the new one, never half of one. On
// failure no temporary file is left.
#pragma once

#include <string>
#include <string_view>

// Whether the new content is flushed to the disk before the file is replaced: Cached for what
// only describes a running process (nothing of it matters after a crash), where a slow disk
// must not hold the writer.
enum class FileFlush { ToDisk, Cached };

// True when `path` now holds `content` (mode 0644); else `error` says what failed.
bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error,
                         FileFlush flush = FileFlush::ToDisk);
// Whether a file could be made at `path`: its directory exists and takes new files. Checked
// before the device is asked, so a typo costs no exchange.
bool CanWriteFileAt(const std::string& path, std::string& error);
