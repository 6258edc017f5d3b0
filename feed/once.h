// feed --once: every check run once, side by side, each within its timeout; then a table of
// what each found. Nothing is fed and no device is opened; no repair runs.
#pragma once

#include "feed/feed_config.h"
#include "operations/holder_loop.h"

// 0 when every check passed, 9 when one failed; kEndedBySignal when an end signal came first.
int RunChecksOnce(const FeedConfig& config, HolderLoop& loop);
