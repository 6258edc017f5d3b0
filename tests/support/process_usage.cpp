/*
 * Reads this process's own costs from getrusage, /proc/self and fcntl. The descriptor counts both
 * rest on one listing of link targets, made afresh at each call.
 */
#include "tests/support/process_usage.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // 2 s and 500 us give 2,000,500.
    auto us = [](const timeval& t) { return t.tv_sec * 1'000'000LL + t.tv_usec; };
    return std::chrono::microseconds(us(usage.ru_utime) + us(usage.ru_stime));
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        // Drops the rest of the line, so that the next word read is a key again.
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

std::vector<std::string> OpenDescriptorTargets() {
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone;
        // An entry whose link cannot be read goes in as an empty string and still counts.
        targets.push_back(std::filesystem::read_symlink(entry.path(), gone).string());
    }
    return targets;
}

int OpenDescriptorCount() {
    return static_cast<int>(OpenDescriptorTargets().size());
}

int DescriptorsOn(const std::string& path) {
    int count = 0;
    for (const auto& target : OpenDescriptorTargets())
        count += target == path;
    return count;
}

bool IsOpenDescriptor(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}
