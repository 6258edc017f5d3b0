/*
 * Sets both streams to binary, so the C runtime adds no CR.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "standard_streams.h"

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}
