// The harness that bench/run starts every measured program under, so that the tool and its
// floor are timed the same way. One run per call; bench/run repeats and takes medians.
//
//   measure run -- CMD...          wall time from fork to exit, and peak memory
//       prints: wall_us maxrss_kib exit_status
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

// Waits for the child; its own peak memory comes with it.
int Reap(pid_t pid, rusage& usage) {
    int status = 0;
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) Fail("wait4 failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Run(char** command) {
    const auto start = Clock::now();
    const pid_t pid = Spawn(command);
    rusage usage{};
    const int status = Reap(pid, usage);
    std::printf("%lld %ld %d\n", Microseconds(Clock::now() - start), usage.ru_maxrss, status);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    ::kill(pid, SIGTERM);
    rusage usage{};
    Reap(pid, usage);
    xcb_disconnect(c);
    if (paintUs < 0) Fail("no window was painted within 30 s");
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
    auto at = Clock::now();
    long long cpu = ThreadsCpuNs(pid);
    long queries = CycleQueries(log);
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_until(at + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(sampleS)));
        const auto nowAt = Clock::now();
        const long long nowCpu = ThreadsCpuNs(pid);
        const long nowQueries = CycleQueries(log);
        std::printf("%lld %lld %ld\n", nowCpu - cpu,
                    static_cast<long long>(std::chrono::nanoseconds(nowAt - at).count()),
                    nowQueries - queries);
        std::fflush(stdout);
        at = nowAt;
        cpu = nowCpu;
        queries = nowQueries;
    }
    ::kill(pid, SIGTERM);
    rusage usage{};
    Reap(pid, usage);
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
