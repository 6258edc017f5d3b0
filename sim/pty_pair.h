// The simulated device's end of the wire: a pseudo-terminal whose master the device talks
// through and whose slave the tool opens, reached by a symlink such as DIR/COM5.
//
//   OpenPtyPair   new pseudo-terminal, slave set raw at 9600 and held open by the device
//   ClosePtyPair  close both ends; a tool still holding the slave sees the line hang up
//   PlaceLink     point a symlink at the slave, replacing whatever was there in one step
//   RemoveLink    remove the symlink, but only while it still points at the given slave
#pragma once

#include <optional>
#include <string>

namespace rizsim {

struct PtyPair {
    int master = -1;
    // Held open while plugged: with no slave descriptor left open the master reads EIO,
    // which would happen every time the tool closes the port and opens it again.
    int slave = -1;
    std::string slavePath;
};

std::optional<PtyPair> OpenPtyPair();
void ClosePtyPair(PtyPair& pty);
bool PlaceLink(const std::string& target, const std::string& link);
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace rizsim
