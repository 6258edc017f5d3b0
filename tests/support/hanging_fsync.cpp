// A disk that takes its time: preloaded into a program, fsync and fdatasync wait while the file
// named by RIZTEST_FSYNC_HANGS exists, then flush as usual.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void WaitWhileHung() {
    const char* flag = std::getenv("RIZTEST_FSYNC_HANGS");
    while (flag && ::access(flag, F_OK) == 0)
        ::usleep(20000);
}

template <typename Call>
Call Real(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    WaitWhileHung();
    return Real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    WaitWhileHung();
    return Real<int (*)(int)>("fdatasync")(fd);
}
