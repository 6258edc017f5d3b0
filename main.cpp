/*
 * Hands the command line to RunRizconfig and returns its status.
 */
#include "startup.h"

int main(int argc, char** argv) {
    return RunRizconfig(argc, argv);
}
