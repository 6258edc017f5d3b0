#include "startup.h"

int main(int argc, char** argv) {
    return RunProgram(ParseCommandLine(argc, argv), argv);
}
