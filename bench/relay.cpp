// How long a heartbeat relayed through a window that holds the port takes, from the request to
// the bytes at the device. The window is the real TForm5 (offscreen) on an in-process simulated
// device, polling the cycle state every 100 ms as a user leaves it open, with a configuration
// read every 3 s against a device that does not answer it: the longest wait there is (1.06 s),
// in which a request must still be written within 1.3 s. A thread of its own makes the requests
// at random moments, each as the heartbeat start makes it (the relay's own requester); the
// device's log gives the time its bytes arrived.
//
//   relay [REQUESTS]   prints one line a request, "name microseconds"; bench/run takes the
//   median, the worst, and how many through the window took over 100 ms (the ones that landed
//   in a configuration wait):
//     window   through the window
//     floor    the same requests to a holder that does nothing but write each one at once
#include <poll.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/frames.h"
#include "link/link.h"
#include "link/port_table.h"
#include "link/relay_channel.h"
#include "link/serial_port.h"
#include "operations/replies.h"
#include "sim/sim_device.h"
#include "window/config_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConfigEvery = std::chrono::milliseconds(3000);
constexpr int kLongestGapMs = 600;  // between one answer and the next request

// The requests, one after the other at random moments; the time each was made.
std::vector<Clock::time_point> MakeRequests(const std::string& port, int count) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> gap(0, kLongestGapMs);
    std::vector<Clock::time_point> made;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const Clock::time_point at = Clock::now();
        std::optional<RelayRequest> request = ReachRelay(port);
        if (!request || request->Ask({RelayVerb::Heartbeat, {}}, std::chrono::seconds(5),
                                     std::chrono::seconds(5))
                                .answer != RelayAnswer::Written) {
            std::fprintf(stderr, "relay: request %d was not written\n", i);
            std::exit(1);
        }
        made.push_back(at);
    }
    return made;
}

// Request to bytes at the device, in microseconds: the n-th heartbeat the device got answers
// the n-th request. Exactly one heartbeat a request, each after its request: anything else is a
// failed run (nothing, and a line that says why).
std::vector<long long> Latencies(const char* name, const std::vector<Clock::time_point>& made,
                                 const rizsim::SimDevice& device) {
    const auto heartbeats = [&device] {
        std::vector<Clock::time_point> at;
        for (const auto& frame : device.frames())
            if (frame.bytes == frames::kHeartbeat) at.push_back(frame.at);
        return at;
    };
    // The last one answered as taken may still be on its way into the device's log.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    while (heartbeats().size() < made.size() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<Clock::time_point> got = heartbeats();
    if (got.size() != made.size()) {
        std::fprintf(stderr, "relay: %s: the device got %zu heartbeats for %zu requests\n", name,
                     got.size(), made.size());
        return {};
    }
    std::vector<long long> us;
    for (std::size_t n = 0; n < got.size(); ++n) {
        const long long one =
            std::chrono::duration_cast<std::chrono::microseconds>(got[n] - made[n]).count();
        if (one < 0) {
            std::fprintf(stderr, "relay: %s: heartbeat %zu came %lld us before its request\n", name,
                         n, -one);
            return {};
        }
        us.push_back(one);
    }
    return us;
}

void Print(const char* name, const std::vector<long long>& us) {
    for (const long long one : us)
        std::printf("%s %lld\n", name, one);
}

std::vector<long long> ThroughTheWindow(rizsim::SimDevice& device, const std::string& port,
                                        int count) {
    TForm5 window;
    window.show();
    if (!PortOpen) return {};
    // Its configuration reads come from here, every 3 s, each a full wait.
    window.Timer1().stop();
    device.setConfigReply("");
    QTimer configRead;
    configRead.setInterval(static_cast<int>(kConfigEvery.count()));
    QObject::connect(&configRead, &QTimer::timeout, [&window] {
        try {
            window.ReadConfig();
        } catch (const ConversionError&) {
            // An empty reply fails at its first field, as it should.
        }
    });
    configRead.start();
    device.clearLog();

    std::atomic<bool> done{false};
    std::vector<Clock::time_point> made;
    std::thread requester([&] {
        made = MakeRequests(port, count);
        done = true;
    });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    check.start(10);
    loop.exec();
    requester.join();
    configRead.stop();
    window.ClosePort();
    return Latencies("window", made, device);
}

// A holder with nothing else to do: it writes each request the moment it comes.
std::vector<long long> ThroughABareHolder(rizsim::SimDevice& device, const std::string& port,
                                          int count) {
    const OpenAttempt opened = OpenSerialDevice(port);
    const auto listener = RelayListener::Listen(port);
    if (opened.outcome != OpenOutcome::Opened || !listener) return {};
    device.clearLog();
    std::atomic<bool> done{false};
    std::thread holder([&] {
        while (!done) {
            pollfd wake{listener->WakeDescriptor(), POLLIN, 0};
            if (::poll(&wake, 1, 50) <= 0) continue;
            for (RelayTicket& ticket : listener->TakeRequests()) {
                const bool written = WriteAll(opened.fd, frames::kHeartbeat.data(),
                                              frames::kHeartbeat.size(), std::chrono::seconds(1));
                ticket.Answer(written ? RelayAnswer::Written : RelayAnswer::NotWritten);
            }
        }
    });
    const std::vector<Clock::time_point> made = MakeRequests(port, count);
    done = true;
    holder.join();
    CloseSerialDevice(opened.fd);
    return Latencies("floor", made, device);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    std::string ports = (std::filesystem::temp_directory_path() / "rizbench.XXXXXX").string();
    if (!::mkdtemp(ports.data())) return 1;
    UsePortsDirectory(ports);
    int status = 1;
    {
        rizsim::SimDevice device;
        if (device.plug(ports, 5)) {
            const std::string port = ports + "/COM5";
            const std::vector<long long> window = ThroughTheWindow(device, port, count);
            const std::vector<long long> floor = ThroughABareHolder(device, port, count);
            if (window.size() == static_cast<std::size_t>(count) &&
                floor.size() == static_cast<std::size_t>(count)) {
                Print("window", window);
                Print("floor", floor);
                status = 0;
            } else {
                std::fprintf(stderr,
                             "relay: the device got %zu of %d heartbeats through the "
                             "window, %zu of %d through the bare holder\n",
                             window.size(), count, floor.size(), count);
            }
        }
    }
    UsePortsDirectory({});
    std::filesystem::remove_all(ports);
    return status;
}
