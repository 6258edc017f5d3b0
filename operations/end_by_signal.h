// The end of a run that an end signal cut short, once the port is released: the way the
// platform's shells expect of an interrupted command (on POSIX, death by that very signal).
#pragma once

[[noreturn]] void EndBySignal(int signal);
