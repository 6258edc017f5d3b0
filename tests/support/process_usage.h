// What this process costs: CPU time, resident memory and open descriptors, for the tests that
// hold the tool to a flat use of them while a device misbehaves.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// User and system CPU time of this process, all threads.
std::chrono::microseconds ProcessCpuTime();

// Resident memory of this process in KiB; -1 when it cannot be read.
long ResidentKiB();

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows under it by
// design: memory bounds hold for ordinary builds only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// What each open descriptor of this process is open on.
std::vector<std::string> OpenDescriptorTargets();
int OpenDescriptorCount();

// How many descriptors of this process are open on `path` (such as a pseudo-terminal slave,
// which the simulated device in this process holds open too while it is plugged in).
int DescriptorsOn(const std::string& path);

bool IsOpenDescriptor(int fd);
