// Whether the heartbeat that this run sends comes from a source started with the boot: the
// feed unit, or the heartbeat timer whose service sends it. The units name themselves in
// RIZCONFIG_STARTED_BY (the feed unit its own name, the timer's service the timer); a run
// without it (by hand, `show`, the window) is not. A unit counts when systemd began starting it
// before the boot's start-up finished (or while it still runs): one enabled and started on a
// machine that has been up for a while is not. Asked of systemctl once, at the boot's first
// heartbeat. Where the question gets no answer (the system bus does not answer the units'
// dynamic user), the run's own start is weighed against the start-up's end as utmp records it
// (with 30 s of slack for the timer's first run); with neither, the source counts, as every
// boot did before the source was asked.
#pragma once

inline constexpr const char* kStartedByVariable = "RIZCONFIG_STARTED_BY";

bool HeartbeatSourceStartedWithBoot();
