// The last entry of an earlier boot's journal, asked of journalctl (fixed arguments, no shell,
// looked up on PATH):  journalctl --boot=ID --lines=1 --output=json --no-pager --quiet
// The boot id comes from the state file, so only 32 hexadecimal digits (dashes allowed) are
// ever passed. Without a persistent journal, or without the right to read it, the answer says
// why there is none.
#pragma once

#include <string>

#include "record/boot_verdict.h"

JournalEnd LastJournalEntry(const std::string& bootId);
