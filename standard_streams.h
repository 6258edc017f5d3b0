// Standard output and error carry the same bytes on every platform: lines end in LF alone, as
// a metrics collector or a JSON reader expects them (a Windows console shows them alike).
#pragma once

void UseBinaryStandardStreams();
