// Whether a user could open a serial device for reading and writing, judged from the device
// file the way the kernel judges an open: root always; else the owner's, the group's or the
// others' permission bits, and the device's access list where it has one (a udev rule with
// TAG+="uaccess" grants the seat's user through it). The heartbeat relay asks this of the other
// end of its channel, whose identity it has from the kernel, not from what the peer says.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct UserIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

bool CouldOpenReadWrite(const UserIdentity& user, const std::string& devicePath);
