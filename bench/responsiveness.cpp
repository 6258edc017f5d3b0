// How long the window goes without handling events while an exchange runs. A 1 ms timer
// stamps every turn of the event loop; a handler's figure is the longest distance between its
// start, the stamps inside it and its end, so a handler that never lets an event through counts
// whole. The window is the real TForm5 on the simulated device; its own timers are stopped so
// that each handler is run on its own, as a click or a tick would start it.
//
//   responsiveness [RUNS] [--blocking-handler]
//     prints one line a run, "name microseconds"; bench/run takes the medians and the worst:
//     floor          the idle event loop for 200 ms (the timer's own jitter on this machine)
//     config_wait    the configuration query's wait against a silent device, to the end of the
//                    handler: "Close port" cuts it 800 ms in, as a user's click would (the wait
//                    is 101 polls of 10 ms), so the pause that follows a whole wait is left to
//                    config_query
//     config_query   the whole query to its end, with the 50 ms it sleeps for stragglers
//     write_config   "Write config": four frames 100 ms apart, with no events between them
//   --blocking-handler: config_wait is a handler that holds the event loop for 50 ms instead,
//     the check that the benchmark can fail (bench/self-check); then only floor and config_wait
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/port_table.h"
#include "operations/replies.h"
#include "sim/sim_device.h"
#include "window/config_window.h"

namespace {

constexpr int kCutAfterMs = 800;
constexpr auto kBlockingHandler = std::chrono::milliseconds(50);

class Stamps {
public:
    Stamps() {
        clock_.start();
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout,
                         [this] { stamps_.push_back(clock_.nsecsElapsed()); });
        tick_.start();
    }

    // Runs the handler from the event loop, as a click would, and gives its longest gap in ns.
    qint64 Measure(const std::function<void()>& handler) {
        qint64 start = 0, end = 0;
        bool done = false;
        QTimer::singleShot(0, [&] {
            start = clock_.nsecsElapsed();
            stamps_.clear();
            handler();
            end = clock_.nsecsElapsed();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::vector<qint64> marks{start};
        for (qint64 s : stamps_) {
            if (s > start && s < end) marks.push_back(s);
        }
        marks.push_back(end);
        qint64 longest = 0;
        for (std::size_t i = 1; i < marks.size(); ++i)
            longest = std::max(longest, marks[i] - marks[i - 1]);
        return longest;
    }

    // The idle loop's own longest gap over the given time.
    qint64 IdleGap(int ms) {
        return Measure([ms] {
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
    }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    std::vector<qint64> stamps_;
};

void Print(const char* name, qint64 ns) {
    std::printf("%s %lld\n", name, static_cast<long long>(ns / 1000));
}

void ReadConfigIgnoringTheEmptyReply(TForm5& window) {
    try {
        window.ReadConfig();
    } catch (const ConversionError&) {
        // An empty reply fails at its first field, as it should.
    }
}

// The configuration wait to the end of its handler: "Close port" cuts it inside the wait. False
// when the query got to its reply before the close came (then it was not the wait measured).
bool MeasureConfigWait(Stamps& stamps, TForm5& window) {
    bool replied = false;
    const qint64 gap = stamps.Measure([&] {
        QTimer close;
        close.setSingleShot(true);
        QObject::connect(&close, &QTimer::timeout, &window, [&window] { window.ClosePort(); });
        close.start(kCutAfterMs);
        ConfigRead = false;
        try {
            window.ReadConfig();
        } catch (const ConversionError&) {
            replied = true;
        }
        replied = replied || ConfigRead;
    });
    window.OpenPort();
    window.Timer1().stop();
    window.Timer2().stop();
    if (replied || !PortOpen) return false;
    Print("config_wait", gap);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    int runs = 10;
    bool blocking = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--blocking-handler") == 0) {
            blocking = true;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }

    std::string ports = (std::filesystem::temp_directory_path() / "rizbench.XXXXXX").string();
    if (!::mkdtemp(ports.data())) return 1;
    UsePortsDirectory(ports);
    int status = 1;
    {
        rizsim::SimDevice device;
        if (!device.plug(ports, 5)) return 1;
        TForm5 window;
        window.show();
        window.Timer1().stop();
        window.Timer2().stop();
        if (PortOpen) {
            Stamps stamps;
            status = 0;
            device.setFault(rizsim::Fault::Silent);
            for (int i = 0; i < runs && status == 0; ++i) {
                Print("floor", stamps.IdleGap(200));
                if (blocking) {
                    Print("config_wait",
                          stamps.Measure([] { std::this_thread::sleep_for(kBlockingHandler); }));
                } else if (!MeasureConfigWait(stamps, window)) {
                    std::fprintf(stderr,
                                 "responsiveness: the configuration wait was not cut "
                                 "by the close, or the port did not open again\n");
                    status = 1;
                }
            }
            for (int i = 0; i < runs && status == 0 && !blocking; ++i) {
                Print("config_query",
                      stamps.Measure([&] { ReadConfigIgnoringTheEmptyReply(window); }));
            }
            device.setFault(rizsim::Fault::None);
            for (int i = 0; i < runs && status == 0 && !blocking; ++i) {
                Print("write_config", stamps.Measure([&window] { window.WriteButton(); }));
            }
        }
        window.ClosePort();
    }
    UsePortsDirectory({});
    std::filesystem::remove_all(ports);
    return status;
}
