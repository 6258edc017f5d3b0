/*
 * Asks the kernel for the program's path; readlink adds no terminator, so its length bounds the
 * string.
 */
#include "cli/own_program.h"

#include <limits.h>
#include <unistd.h>

std::string OwnProgramPath() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
}
