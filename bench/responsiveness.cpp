// How long the window goes without handling events while an exchange runs. A 1 ms timer
// stamps every turn of the event loop; the longest distance between stamps (from the start of
// the handler to its end) is the longest time the window could not react. The window is the
// real TForm5 on the simulated device; its own timers are stopped so that each handler is run
// on its own, as a click or a tick would start it.
//
//   responsiveness [RUNS]     prints "name median_us max_us" lines:
//     floor          the idle event loop (the timer's own jitter on this machine)
//     config_wait    the configuration query's wait against a silent device
//     config_query   the whole query, with the 50 ms it sleeps for stragglers after the wait
//     write_config   "Write config": four frames 100 ms apart, with no events between them
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/port_table.h"
#include "operations/replies.h"
#include "sim/sim_device.h"
#include "window/config_window.h"

namespace {

struct Gaps {
    qint64 whole = 0;      // longest gap from the handler's start to its end
    qint64 beforeEnd = 0;  // the same without the last stretch (the last stamp to the end)
};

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

    // Runs the handler from the event loop, as a click would, and measures it.
    Gaps Measure(const std::function<void()>& handler) {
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
        Gaps gaps;
        for (std::size_t i = 1; i < marks.size(); ++i) {
            gaps.beforeEnd = std::max(gaps.beforeEnd, marks[i] - marks[i - 1]);
        }
        gaps.whole = std::max(gaps.beforeEnd, end - marks.back());
        return gaps;
    }

    // The idle loop's own longest gap over the given time.
    qint64 IdleGap(int ms) {
        return Measure([ms] {
                   QElapsedTimer idle;
                   idle.start();
                   while (idle.elapsed() < ms)
                       QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
               })
            .beforeEnd;
    }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    std::vector<qint64> stamps_;
};

void Print(const char* name, std::vector<qint64> ns) {
    std::sort(ns.begin(), ns.end());
    std::printf("%s %lld %lld\n", name, static_cast<long long>(ns[ns.size() / 2] / 1000),
                static_cast<long long>(ns.back() / 1000));
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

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
            std::vector<qint64> floor, wait, query, write;
            device.setFault(rizsim::Fault::Silent);
            for (int i = 0; i < runs; ++i) {
                floor.push_back(stamps.IdleGap(200));
                const Gaps gaps = stamps.Measure([&window] {
                    try {
                        window.ReadConfig();
                    } catch (const ConversionError&) {
                        // An empty reply fails at its first field, as it should.
                    }
                });
                wait.push_back(gaps.beforeEnd);
                query.push_back(gaps.whole);
            }
            device.setFault(rizsim::Fault::None);
            for (int i = 0; i < runs; ++i) {
                write.push_back(stamps.Measure([&window] { window.WriteButton(); }).whole);
            }
            Print("floor", floor);
            Print("config_wait", wait);
            Print("config_query", query);
            Print("write_config", write);
            status = 0;
        }
        window.ClosePort();
    }
    UsePortsDirectory({});
    std::filesystem::remove_all(ports);
    return status;
}
