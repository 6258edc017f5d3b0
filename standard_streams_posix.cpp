#include "standard_streams.h"

// Nothing to do: POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}
