// Whether a file the feeder reads or runs could be changed by someone it does not trust: the
// feeder runs what its file names, often as root, so a file or program that another user could
// rewrite is that user's code run by the feeder. Trusted are root and the feeder's own user.
// The file and every directory above it, both as named and as resolved past links, must be
// owned by one of them and writable by no one else; a directory with the sticky bit (/tmp)
// may be writable by all, since no one else may rename or remove what is ours in it.
//
//   OthersCouldChange  why another user could change `path`, or nothing when none could
#pragma once

#include <optional>
#include <string>

std::optional<std::string> OthersCouldChange(const std::string& path);
