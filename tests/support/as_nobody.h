// Acting as the user nobody: root opens every device, so what a port's permissions do can only
// be seen as another user. Only for tests run as root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr uid_t kNobody = 65534;

// Takes nobody's user and group ids with `groups` as the supplementary groups; false when the
// system refuses. For a child process after fork: it allocates nothing.
bool BecomeNobody(const std::vector<gid_t>& groups);

struct NobodyRun {
    int status = -1;  // the child's wait status
    std::string output;
    bool succeeded() const;
};

// Runs `work` as nobody in a forked child and hands back what it returned. The child runs
// this process's code after the fork, so keep to a process whose other threads `work` does
// not need.
NobodyRun RunAsNobody(const std::vector<gid_t>& groups, const std::function<std::string()>& work);
