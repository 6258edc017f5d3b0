// The harness that bench/run starts every measured program under, so that the tool and its
// floor are timed the same way. One run per call; bench/run repeats and takes medians.
//
//   measure run -- CMD...          wall time from fork to exit, and peak memory
//       prints: wall_us maxrss_kib
//   measure paint SETTLE_MS -- CMD...
//                                  time from fork to the first paint of a window the program
//                                  maps (X DAMAGE on every new top-level window, so the paint
//                                  is seen by the server, not guessed from a map), then
//                                  SETTLE_MS more, SIGTERM, and peak memory
//       prints: paint_us map_us maxrss_kib
//   measure idle WARMUP_S SAMPLE_S SAMPLES LOG -- CMD...
//                                  after WARMUP_S, SAMPLES periods of SAMPLE_S each: the CPU
//                                  time of every thread of the program (scheduler's ns), and
//                                  how many cycle-state queries the device logged in LOG
//       prints one line a period: cpu_ns wall_ns queries
//
// A figure of a program that did not do its part is no figure: measure ends with status 1, and
// one line on standard error that says what went wrong, when the program exits other than with
// 0 (run), ends before it is asked to (paint, idle), ends other than by 0 or the SIGTERM it is
// sent (paint, idle), paints no window (paint), or sends no cycle query in a period (idle).
// Status 2 is a fault of the harness itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long Microseconds(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "measure: %s\n", what);
    std::exit(2);
}

pid_t Spawn(char** command) {
    const pid_t pid = ::fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        // The program's own output would mix with the figures.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execvp(command[0], command);
        std::perror(command[0]);
        ::_exit(127);
    }
    return pid;
}

std::string Describe(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "exited with " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus))
        return "was killed by signal " + std::to_string(WTERMSIG(waitStatus));
    return "wait status " + std::to_string(waitStatus);
}

// The measured program did not do its part: it is ended if it still runs, and no figure is
// printed.
[[noreturn]] void ProgramFailed(pid_t pid, const char* program, const std::string& what) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::fprintf(stderr, "measure: %s %s\n", program, what.c_str());
    std::exit(1);
}

// Waits for the child; its own peak memory comes with it. Gives the wait status.
int Reap(pid_t pid, rusage& usage) {
    int status = 0;
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) Fail("wait4 failed");
    }
    return status;
}

// True once the child has ended, with its wait status; it is then reaped.
bool HasEnded(pid_t pid, int& status) {
    rusage usage{};
    return ::wait4(pid, &status, WNOHANG, &usage) == pid;
}

// Ends a program that was to run until now, and checks that it ended as asked: by its own
// handling of SIGTERM (status 0) or by the signal itself.
void EndAsAsked(pid_t pid, const char* program, rusage& usage) {
    ::kill(pid, SIGTERM);
    const int status = Reap(pid, usage);
    const bool asAsked = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                         (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    if (!asAsked) ProgramFailed(-1, program, Describe(status) + " when it was sent SIGTERM");
}

int Run(char** command) {
    const auto start = Clock::now();
    const pid_t pid = Spawn(command);
    rusage usage{};
    const int status = Reap(pid, usage);
    const long long wallUs = Microseconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ProgramFailed(-1, command[0], Describe(status));
    std::printf("%lld %ld\n", wallUs, usage.ru_maxrss);
    return 0;
}

// --- paint: the X DAMAGE extension spoken directly, as libxcb-damage would ---------------

xcb_extension_t damageExtension = {"DAMAGE", 0};

struct DamageQueryVersion {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t clientMajor, clientMinor;
};

struct DamageCreate {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t damage, drawable;
    std::uint8_t level, pad[3];
};

struct DamageNotify {
    std::uint8_t responseType, level;
    std::uint16_t sequence;
    std::uint32_t drawable, damage, timestamp;
};

template <typename Request>
unsigned Send(xcb_connection_t* c, std::uint8_t minor, bool isVoid, Request& request) {
    const xcb_protocol_request_t protocol = {2, &damageExtension, minor, isVoid};
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = -sizeof request & 3;
    return xcb_send_request(c, 0, parts + 2, &protocol);
}

int Paint(int settleMs, char** command) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) Fail("cannot connect to the X display");
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &damageExtension);
    if (!damage || !damage->present) Fail("the X server has no DAMAGE extension");
    DamageQueryVersion version{0, 0, 0, 1, 1};
    std::free(xcb_wait_for_reply(c, Send(c, 0, false, version), nullptr));

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = Clock::now();
    const pid_t pid = Spawn(command);
    long long mapUs = -1, paintUs = -1;
    std::set<std::uint32_t> mapped;
    const auto deadline = start + std::chrono::seconds(30);
    while (paintUs < 0 && Clock::now() < deadline) {
        int status = 0;
        if (HasEnded(pid, status))
            ProgramFailed(-1, command[0], Describe(status) + " before it painted a window");
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd x{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&x, 1, 100);
            continue;
        }
        const auto now = Clock::now();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Watched from its creation on, before it can be mapped or drawn on.
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            DamageCreate request{0, 0, 0, xcb_generate_id(c), created->window, 3 /*NonEmpty*/, {}};
            Send(c, 1, true, request);
            xcb_flush(c);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            mapped.insert(map->window);
            if (mapUs < 0) mapUs = Microseconds(now - start);
        } else if (type == damage->first_event) {
            const auto* notify = reinterpret_cast<DamageNotify*>(event);
            if (mapped.count(notify->drawable)) paintUs = Microseconds(now - start);
        }
        std::free(event);
    }
    if (paintUs < 0) ProgramFailed(pid, command[0], "painted no window within 30 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    int status = 0;
    if (HasEnded(pid, status)) {
        ProgramFailed(
            -1, command[0],
            Describe(status) + " within " + std::to_string(settleMs) + " ms of its first paint");
    }
    rusage usage{};
    EndAsAsked(pid, command[0], usage);
    xcb_disconnect(c);
    std::printf("%lld %lld %ld\n", paintUs, mapUs, usage.ru_maxrss);
    return 0;
}

// --- idle: CPU of every thread, from the scheduler's own accounting -------------------------

long long ThreadsCpuNs(pid_t pid) {
    long long total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        long long onCpu = 0;
        if (stat >> onCpu) total += onCpu;
    }
    return total;
}

long CycleQueries(const char* log) {
    std::ifstream in(log);
    std::string line;
    long count = 0;
    while (std::getline(in, line)) {
        if (line.find("recv M?") != std::string::npos) ++count;
    }
    return count;
}

int Idle(double warmupS, double sampleS, int samples, const char* log, char** command) {
    const pid_t pid = Spawn(command);
    std::this_thread::sleep_for(std::chrono::duration<double>(warmupS));
    int status = 0;
    if (HasEnded(pid, status))
        ProgramFailed(-1, command[0], Describe(status) + " before the first period");
    auto at = Clock::now();
    long long cpu = ThreadsCpuNs(pid);
    long queries = CycleQueries(log);
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_until(at + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(sampleS)));
        const auto nowAt = Clock::now();
        const long long nowCpu = ThreadsCpuNs(pid);
        const long nowQueries = CycleQueries(log);
        const std::string period =
            "period " + std::to_string(i + 1) + " of " + std::to_string(samples);
        if (HasEnded(pid, status))
            ProgramFailed(-1, command[0], Describe(status) + " in " + period);
        if (nowQueries == queries)
            ProgramFailed(pid, command[0], "sent no cycle query (\"M?\") in " + period);
        std::printf("%lld %lld %ld\n", nowCpu - cpu,
                    static_cast<long long>(std::chrono::nanoseconds(nowAt - at).count()),
                    nowQueries - queries);
        std::fflush(stdout);
        at = nowAt;
        cpu = nowCpu;
        queries = nowQueries;
    }
    rusage usage{};
    EndAsAsked(pid, command[0], usage);
    return 0;
}

// The command after "--".
char** CommandAfter(int argc, char** argv, int from) {
    for (int i = from; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) return argv + i + 1;
    }
    Fail("no command after --");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Fail("usage: measure run|paint|idle ... -- COMMAND...");
    const std::string mode = argv[1];
    if (mode == "run") return Run(CommandAfter(argc, argv, 2));
    if (mode == "paint" && argc > 3) return Paint(std::atoi(argv[2]), CommandAfter(argc, argv, 3));
    if (mode == "idle" && argc > 6) {
        return Idle(std::atof(argv[2]), std::atof(argv[3]), std::atoi(argv[4]), argv[5],
                    CommandAfter(argc, argv, 6));
    }
    Fail("unknown mode or missing arguments");
}
