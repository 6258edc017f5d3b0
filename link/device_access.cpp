#include "link/device_access.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

constexpr unsigned kReadWrite = 6;  // r and w in a permission triple

// The POSIX access list as the kernel stores it in the attribute system.posix_acl_access: a
// version word, then entries of tag (16 bits), permissions (16 bits) and id (32 bits).
constexpr std::uint32_t kAclVersion = 2;
enum AclTag : std::uint16_t {
    kUserObj = 0x01,
    kUser = 0x02,
    kGroupObj = 0x04,
    kGroup = 0x08,
    kMask = 0x10,
    kOther = 0x20,
};

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

std::optional<std::vector<AclEntry>> AccessList(const std::string& path) {
    char raw[1024];
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", raw, sizeof raw);
    // None (or no support for one, as on /dev/pts): the permission bits decide.
    if (size < static_cast<ssize_t>(sizeof(std::uint32_t))) return std::nullopt;
    std::uint32_t version = 0;
    std::memcpy(&version, raw, sizeof version);
    if (version != kAclVersion) return std::nullopt;
    std::vector<AclEntry> entries;
    for (std::size_t at = sizeof version; at + sizeof(AclEntry) <= static_cast<std::size_t>(size);
         at += sizeof(AclEntry)) {
        AclEntry entry{};
        std::memcpy(&entry, raw + at, sizeof entry);
        entries.push_back(entry);
    }
    return entries;
}

bool InGroups(const UserIdentity& user, gid_t gid) {
    return user.gid == gid ||
           std::find(user.groups.begin(), user.groups.end(), gid) != user.groups.end();
}

bool Grants(unsigned permissions) {
    return (permissions & kReadWrite) == kReadWrite;
}

bool ByPermissionBits(const UserIdentity& user, const struct stat& device) {
    const unsigned mode = device.st_mode;
    if (user.uid == device.st_uid) return Grants(mode >> 6);
    if (InGroups(user, device.st_gid)) return Grants(mode >> 3);
    return Grants(mode);
}

// The kernel's order: owner, named user, then every matching group (any one may grant), then
// others; named users and groups are limited by the mask.
bool ByAccessList(const UserIdentity& user, const struct stat& device,
                  const std::vector<AclEntry>& entries) {
    unsigned mask = 07;
    for (const AclEntry& e : entries)
        if (e.tag == kMask) mask = e.permissions;
    if (user.uid == device.st_uid) {
        for (const AclEntry& e : entries)
            if (e.tag == kUserObj) return Grants(e.permissions);
        return false;
    }
    for (const AclEntry& e : entries)
        if (e.tag == kUser && e.id == user.uid) return Grants(e.permissions & mask);
    bool groupMatched = false;
    for (const AclEntry& e : entries) {
        const bool matches = (e.tag == kGroupObj && InGroups(user, device.st_gid)) ||
                             (e.tag == kGroup && InGroups(user, e.id));
        if (!matches) continue;
        groupMatched = true;
        if (Grants(e.permissions & mask)) return true;
    }
    if (groupMatched) return false;
    for (const AclEntry& e : entries)
        if (e.tag == kOther) return Grants(e.permissions);
    return false;
}

}  // namespace

bool CouldOpenReadWrite(const UserIdentity& user, const std::string& devicePath) {
    if (user.uid == 0) return true;
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0) return false;
    if (const auto entries = AccessList(devicePath)) return ByAccessList(user, device, *entries);
    return ByPermissionBits(user, device);
}
