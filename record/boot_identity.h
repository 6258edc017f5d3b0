// What the system says of the running boot (record/state.h puts a test's values before it:
// $RIZCONFIG_BOOT_ID, $RIZCONFIG_UPTIME).
//
//   SystemBootId   the same all boot long, another at the next boot. Linux: the kernel's
//                  boot_id. Windows, which has none: the moment the system booted as its kernel
//                  keeps it, less what setting the clock has moved it by since (so neither a
//                  clock change nor the time it takes to ask makes it drift)
//   SystemUptime   seconds since the boot, time asleep included
#pragma once

#include <string>

std::string SystemBootId();
double SystemUptime();
