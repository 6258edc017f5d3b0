#include "feed/feeder.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "exit_statuses.h"
#include "feed/device_setup.h"
#include "feed/feed_log.h"
#include "feed/feed_metrics.h"
#include "feed/feed_notify.h"
#include "link/port_report.h"
#include "operations/atomic_file.h"
#include "operations/heartbeat_start.h"
#include "record/device_name.h"

namespace {

using namespace std::chrono_literals;

// Until the device's waiting time has been read (the device is not there yet, or another
// rizconfig holds it), a period absent from the file is this.
constexpr auto kUncheckedPeriod = 5s;
constexpr auto kLongestDerivedPeriod = 10s;
constexpr auto kShortestPeriod = 1s;
// READY=1 comes after the first heartbeat, or after this long without one.
constexpr auto kReadyWithoutDevice = 10s;

bool SameSettings(const WantedSettings& a, const WantedSettings& b) {
    return a.waiting == b.waiting && a.reset == b.reset && a.startMode == b.startMode &&
           a.delay == b.delay;
}

}  // namespace

Feeder::Feeder(FeedConfig config, FeedOptions options, HolderLoop& loop)
    : config_(std::move(config)),
      options_(std::move(options)),
      loop_(loop),
      period_(config_.period.value_or(kUncheckedPeriod)) {
    const auto now = Clock::now();
    for (const CheckConfig& check : config_.checks) {
        auto state = std::make_unique<CheckState>();
        state->config = check;
        state->nextRun = now;
        checks_.push_back(std::move(state));
    }
}

Feeder::~Feeder() {
    EndChecks();
}

void Feeder::EndChecks() {
    // Every running check's and repair's group is killed; none is waited for.
    for (auto& state : checks_) {
        if (state->run) Unwatch(*state->run);
        if (state->repair) Unwatch(*state->repair);
    }
    checks_.clear();
    ReapOrphans();
}

std::optional<PinnedDevice> Feeder::Pinned() const {
    if (options_.pinnedByOption) return options_.pinnedByOption;
    if (!config_.device) return std::nullopt;
    std::string error;
    return ParsePinnedDevice(*config_.device, error);
}

std::string Feeder::Key() const {
    if (!key_ || key_->first != beats_) key_.emplace(beats_, FeederKey(Pinned()));
    return key_->second;
}

std::string Feeder::DeviceName() const {
    const std::string key = Key();
    const std::string& named = key.starts_with("scan of ") ? portPath_ : key;
    // Looked up again each beat, so that a /dev/serial/by-id link that udev makes after the
    // device came is taken up.
    if (!deviceName_ || deviceName_->beat != beats_ || deviceName_->of != named)
        deviceName_ = NamedDevice{beats_, named, DeviceRecordName(named)};
    return deviceName_->name;
}

std::chrono::milliseconds Feeder::DerivedPeriod() const {
    if (!waiting_) return kUncheckedPeriod;
    const std::chrono::milliseconds third(*waiting_ * 1000 / 3);
    return std::clamp<std::chrono::milliseconds>(third, kShortestPeriod, kLongestDerivedPeriod);
}

int Feeder::SetUp(bool atStart) {
    inSetup_ = true;
    const DeviceSetup setup = SetUpDevice(Pinned(), config_.settings, !options_.dryRun, loop_);
    inSetup_ = false;
    switch (setup.outcome) {
        case DeviceSetup::Outcome::Stopped:
            return kExitDone;
        case DeviceSetup::Outcome::NotThere:
            setupPending_ = true;
            if (atStart)
                FeedLog(LogPriority::Notice,
                        "the device was not reached (not there, or another rizconfig holds it): "
                        "the settings and the period are checked once it is");
            return kExitDone;
        case DeviceSetup::Outcome::Unread:
            setupPending_ = false;
            return kExitDone;
        case DeviceSetup::Outcome::Done:
            break;
    }
    setupPending_ = false;
    waiting_ = setup.waiting;
    const std::chrono::milliseconds period = config_.period.value_or(DerivedPeriod());
    if (period * 2 < std::chrono::milliseconds(*waiting_ * 1000)) {
        period_ = period;
        return kExitDone;
    }
    const std::string line = config_.file + ": period: " + SecondsText(period) +
                             " is not below half the device's waiting time (" +
                             std::to_string(*waiting_) + " s)";
    if (atStart) {
        std::fprintf(stderr, "rizconfig: %s\n", line.c_str());
        return kExitUsage;
    }
    // Fed already: ending now would let the device reset the machine.
    period_ = DerivedPeriod();
    FeedLog(LogPriority::Error, line + "; feeding every " + SecondsText(period_) + " instead");
    return kExitDone;
}

int Feeder::Run() {
    loop_.Route(kReloadSignal, [this] {
        reloadAsked_ = true;
        if (!inSetup_) loop_.Interrupt();
    });
    watchdogPace_ = WatchdogPace();
    started_ = Clock::now();
    startedAt_ = Now();
    doingSince_ = startedAt_;
    if (const int refused = Claim()) return refused;
    RecordItself();
    if (watchdogPace_) nextWatchdog_ = started_;
    if (const int refused = SetUp(true)) return refused;
    if (loop_.EndSignal() != 0) return kExitDone;

    std::string names;
    for (const auto& state : checks_)
        names += (names.empty() ? "" : ", ") + state->config.name;
    // Without the device nothing is fed yet: said so until the first heartbeat goes out.
    announcedWaiting_ = setupPending_;
    FeedLog(LogPriority::Notice,
            std::string(options_.dryRun ? "dry run: " : "") +
                (announcedWaiting_
                     ? "waiting for the device; then feeding every " + SecondsText(period_)
                     : "feeding every " + SecondsText(period_)) +
                "; checks: " + (names.empty() ? "none" : names));
    const auto now = Clock::now();
    nextBeat_ = now;
    for (auto& state : checks_)
        state->nextRun = now;
    do {
        Step();
    } while (loop_.IdleUntil(NextDeadline()));
    NotifyStopping();
    EndOnPurpose(loop_.EndSignal());
    return kExitDone;
}

void Feeder::TellAnotherFeeder(const std::string& path) const {
    // A feeder that scans cannot know its device before it has fed it: one pinned to that
    // device may be running already.
    for (const FeederInfo& other : RunningFeeders()) {
        if (other.pid == static_cast<int>(::getpid())) continue;
        if (other.key != path && other.portPath != path) continue;
        FeedLog(LogPriority::Error,
                "the feeder of pid " + std::to_string(other.pid) + " (" + other.file +
                    ") feeds this device too: a check failing in one does nothing while the "
                    "other feeds; one feeder per device: pin both with device, or stop one");
    }
}

int Feeder::Claim() {
    FeederInfo info;
    info.pid = static_cast<int>(::getpid());
    info.file = config_.file;
    info.key = FeederKey(Pinned());
    info.periodMs = period_.count();
    info.since = startedAt_;
    std::optional<FeederInfo> holder;
    std::string error;
    claim_ = ClaimDevice(info, holder, error);
    if (!claim_ && !holder) {
        // No state directory to claim in (a feeder run by hand as a user): it feeds as before.
        FeedLog(LogPriority::Warning,
                "not claimed: " + error + "; a second feeder on this device is not refused");
        return kExitDone;
    }
    if (!holder) {
        // A feeder that scans may already feed the device pinned here.
        for (const FeederInfo& other : RunningFeeders()) {
            if (other.pid != info.pid && other.portPath == info.key) holder = other;
        }
    }
    if (!holder) return kExitDone;
    claim_.reset();
    std::fprintf(stderr,
                 "rizconfig: the device is fed already by the feeder of pid %d (%s), %s; one "
                 "feeder per device: stop that one first\n",
                 holder->pid, holder->file.c_str(),
                 holder->port.empty() ? ("for " + holder->key).c_str()
                                      : ("feeding " + holder->port).c_str());
    return kExitUsage;
}

Feeder::Clock::time_point Feeder::NextDeadline() const {
    Clock::time_point next = nextBeat_;
    for (const auto& state : checks_) {
        if (state->run)
            next = std::min(next, state->run->deadline());
        else if (state->repair)
            next = std::min(next, state->repair->deadline());
        else
            next = std::min(next, state->nextRun);
    }
    if (nextWatchdog_) next = std::min(next, *nextWatchdog_);
    if (!ready_) next = std::min(next, started_ + kReadyWithoutDevice);
    return next;
}

void Feeder::Step() {
    if (reloadAsked_) Reload();
    auto now = Clock::now();
    EndOverdueRuns(now);
    if (now >= nextBeat_) {
        nextBeat_ += period_;
        if (nextBeat_ <= now) nextBeat_ = now + period_;
        Beat();
        now = Clock::now();
    }
    StartDueChecks(now);
    if (!ready_ && now >= started_ + kReadyWithoutDevice) {
        ready_ = true;
        NotifyReady(status_);
    }
    if (nextWatchdog_ && now >= *nextWatchdog_) {
        NotifyWatchdog();
        nextWatchdog_ = now + *watchdogPace_;
    }
    if (reboot_ && reboot_->Finished()) {
        if (!reboot_->ExitedHealthy())
            FeedLog(LogPriority::Error,
                    "the reboot command " + reboot_->EndText() + ": " + reboot_->LastLine() +
                        "; the device resets the machine after its waiting time");
        reboot_.reset();
    }
    ReapOrphans();
    for (const std::string& trouble : disk_.TakeTrouble())
        FeedLog(LogPriority::Error, trouble);
    TellStatus();
}

void Feeder::Beat() {
    ++beats_;
    // One read of the record a beat; again only when the end of a hold changed it.
    State record = disk_.Record();
    if (EndHoldIfDue(record.hold)) record = disk_.Record();
    if (RearmIfPending(record)) record = disk_.Record();
    if (Feeding() && !StoppedByRecord(record)) {
        const std::optional<PinnedDevice> pinned = Pinned();
        // A feeder that scans tries the board it fed last before the scan, which opens every
        // missing port from COM50 down on its way: the scan comes only when that board is
        // gone (or held). So it also goes on feeding that board when another one appears above.
        const HeartbeatResult result = SendHeartbeat([&](const auto& stopAt) {
            if (!pinned && lastFed_ && OpenChosenPort(lastFed_, stopAt)) return true;
            return OpenChosenPort(pinned, stopAt);
        });
        const auto& attempts = LastScanAttempts();
        if (result.outcome == HeartbeatOutcome::Written) {
            port_ = attempts.empty() ? std::string() : PortName(attempts.back());
            if (!attempts.empty()) {
                const ScanAttempt& fed = attempts.back();
                lastFed_ = PinnedDevice{fed.path, fed.number};
                portLabel_ = fed.number > 0 ? "COM" + std::to_string(fed.number) : fed.path;
                const std::string path = ResolvedPath(fed.path);
                if (path != portPath_) TellAnotherFeeder(path);
                portPath_ = path;
            }
            if (announcedWaiting_) {
                FeedLog(LogPriority::Notice, "the device is there: " + port_ + "; feeding every " +
                                                 SecondsText(period_));
                announcedWaiting_ = false;
            } else if (deviceMissing_) {
                FeedLog(LogPriority::Notice, "the device is back: " + port_);
            }
            deviceMissing_ = false;
            lastHeartbeatTrouble_.clear();
            HeartbeatWritten();
            if (setupPending_) {
                SetUp(false);
                // The setup held the port for a few seconds: the next heartbeat goes at once.
                nextBeat_ = Clock::now();
            }
        } else if (result.outcome == HeartbeatOutcome::NoPort) {
            if (!deviceMissing_) {
                FeedLog(LogPriority::Warning,
                        std::string(lastHeartbeat_ ? "the device went away" : "no device") +
                            ": no heartbeat sent: " + WhyNoPortOpened(attempts).line +
                            "; trying again every " + SecondsText(period_));
            }
            deviceMissing_ = true;
        } else if (result.outcome == HeartbeatOutcome::NotWritten &&
                   StoppedByRecord(disk_.Record())) {
            // Refused by a holder that is stopping the device: the stop's pause, said once.
        } else {
            FeedLog(LogPriority::Warning,
                    result.line + "; trying again in " + SecondsText(period_));
            lastHeartbeatTrouble_ = result.line;
        }
    }
    WriteMetrics();
}

void Feeder::StartDueChecks(Clock::time_point now) {
    for (auto& state : checks_) {
        if (state->run || state->repair || now < state->nextRun) continue;
        state->run = CheckRun::StartCheck(state->config, state->helper);
        // Start to start: a run that took long does not push the next one back.
        state->nextRun = state->run->started() + state->config.interval;
        if (state->run->Done())
            CheckEnded(*state);
        else
            Watch(*state, *state->run);
    }
}

void Feeder::EndOverdueRuns(Clock::time_point now) {
    for (auto& state : checks_) {
        if (state->run && now >= state->run->deadline()) {
            Unwatch(*state->run);
            state->run->TimeOut();
            CheckEnded(*state);
        }
        if (state->repair && now >= state->repair->deadline()) {
            Unwatch(*state->repair);
            state->repair->TimeOut();
            RepairEnded(*state);
        }
    }
}

void Feeder::Watch(CheckState& state, CheckRun& run) {
    // The same handler for both descriptors, and for the check's run and its repair alike:
    // serving a run that has nothing yet does nothing.
    for (const int fd : {run.OutputDescriptor(), run.EndDescriptor()}) {
        if (fd >= 0) loop_.Watch(fd, [this, &state] { Served(state); });
    }
}

void Feeder::Unwatch(CheckRun& run) {
    for (const int fd : {run.OutputDescriptor(), run.EndDescriptor()}) {
        if (fd >= 0) loop_.Unwatch(fd);
    }
}

void Feeder::Served(CheckState& state) {
    for (const bool repair : {false, true}) {
        std::unique_ptr<CheckRun>& slot = repair ? state.repair : state.run;
        if (!slot) continue;
        const int output = slot->OutputDescriptor();
        slot->Serve();
        // At its end the output stays readable: watched any longer, it would spin the loop.
        if (output >= 0 && slot->OutputDescriptor() < 0) loop_.Unwatch(output);
        if (!slot->Done()) continue;
        Unwatch(*slot);
        if (repair)
            RepairEnded(state);
        else
            CheckEnded(state);
    }
    // Inside the device's setup the loop is in the session's waits, which must not be cut.
    if (!inSetup_) loop_.Interrupt();
}

void Feeder::Reload() {
    reloadAsked_ = false;
    ConfigReading reading = ReadFeedConfig(options_.configPath);
    if (!reading.config) {
        FeedLog(LogPriority::Error, reading.error + "; the running configuration stays");
        return;
    }
    FeedConfig next = std::move(*reading.config);
    // The waiting time the device will have: the one wanted, or the one read.
    const std::optional<int> waiting =
        next.settings.waiting && !options_.dryRun ? next.settings.waiting : waiting_;
    if (next.period && waiting && *next.period * 2 >= std::chrono::milliseconds(*waiting * 1000)) {
        FeedLog(LogPriority::Error, next.file + ": period: " + SecondsText(*next.period) +
                                        " is not below half the device's waiting time (" +
                                        std::to_string(*waiting) +
                                        " s); the running configuration stays");
        return;
    }
    const bool deviceChanged = !options_.pinnedByOption && next.device != config_.device;
    if (deviceChanged || !SameSettings(next.settings, config_.settings)) setupPending_ = true;

    std::vector<std::unique_ptr<CheckState>> states;
    const auto now = Clock::now();
    for (const CheckConfig& check : next.checks) {
        const auto old = std::find_if(checks_.begin(), checks_.end(), [&check](const auto& s) {
            return s && s->config.name == check.name;
        });
        if (old != checks_.end() && (*old)->config == check) {
            states.push_back(std::move(*old));
            continue;
        }
        auto state = std::make_unique<CheckState>();
        state->config = check;
        state->nextRun = now;
        if (old != checks_.end()) {
            // The counters go on (they are counters); the episode starts afresh.
            state->failures = (*old)->failures;
            state->repairs = (*old)->repairs;
        }
        states.push_back(std::move(state));
    }
    // What is left is gone or changed: its runs end, and its hold on the feeding with them.
    for (auto& old : checks_) {
        if (!old) continue;
        if (old->run) Unwatch(*old->run);
        if (old->repair) Unwatch(*old->repair);
        const std::string name = old->config.name;
        old.reset();
        if (holds_.contains(name)) ResumeFeeding(name, "was changed or removed by the new file");
    }
    checks_ = std::move(states);
    config_ = std::move(next);
    key_.reset();  // the file may pin another device
    RecordItself();
    period_ = config_.period.value_or(DerivedPeriod());
    nextBeat_ = std::min(nextBeat_, now + period_);
    FeedLog(LogPriority::Notice, config_.file + " read again: feeding every " +
                                     SecondsText(period_) + ", " + std::to_string(checks_.size()) +
                                     (checks_.size() == 1 ? " check" : " checks"));
}

void Feeder::WriteMetrics() {
    if (!config_.metrics) return;
    FeedFigures figures;
    figures.config = ConfigLabel(config_.file);
    figures.feeding = Feeding() && !deviceMissing_ && lastHeartbeatTrouble_.empty();
    figures.lastHeartbeat = lastHeartbeat_;
    for (const auto& state : checks_)
        figures.checks.push_back({state->config.name, state->ok, state->failures, state->repairs});
    // Written off the loop: a write asked for now is told about at a later one.
    disk_.WriteMetrics(*config_.metrics, MetricsText(figures));
    const std::optional<std::string> error = disk_.MetricsFailing();
    if (error && !metricsFailing_) FeedLog(LogPriority::Warning, "metrics not written: " + *error);
    metricsFailing_ = error.has_value();
}

void Feeder::TellStatus() {
    std::string status;
    if (rebootAsked_)
        status = "not feeding: a reboot was asked for";
    else if (!holds_.empty())
        status = "not feeding: stopped by " + *holds_.begin() +
                 "; the device resets the machine after its waiting time";
    else if (deviceMissing_)
        status = "waiting for the device; trying every " + SecondsText(period_);
    else if (!ready_ || port_.empty())
        status = "starting";
    else
        status = "feeding " + port_ + " every " + SecondsText(period_);
    if (options_.dryRun) status = "dry run: " + status;
    std::string failing;
    for (const auto& state : checks_) {
        if (!state->ok) failing += (failing.empty() ? "" : ", ") + state->config.name;
    }
    status += failing.empty() ? "; no check failing" : "; failing: " + failing;
    TellClaim();
    if (status == status_) return;
    status_ = status;
    NotifyStatus(status_);
}

void Feeder::TellClaim() {
    if (!claim_) return;
    FeederInfo::Doing doing = FeederInfo::Doing::Feeding;
    std::string why;
    StateTime since = 0, until = 0;
    if (rebootAsked_) {
        doing = FeederInfo::Doing::Rebooting;
    } else if (!holds_.empty()) {
        doing = FeederInfo::Doing::StoppedByCheck;
        why = *holds_.begin();
    } else if (recordHold_) {
        doing = FeederInfo::Doing::Held;
        since = recordHold_->since;
        until = recordHold_->until;
    } else if (recordStop_) {
        doing = FeederInfo::Doing::Paused;
        why = recordStop_->reason;
        since = recordStop_->at;
    } else if (deviceMissing_ || !lastHeartbeat_) {
        doing = FeederInfo::Doing::Waiting;
    }
    if (doing != doing_ || why != doingWhy_) {
        doing_ = doing;
        doingWhy_ = why;
        doingSince_ = Now();
    }
    FeederInfo info;
    info.pid = static_cast<int>(::getpid());
    info.file = config_.file;
    info.key = Key();
    info.port = portLabel_;
    info.portPath = portPath_;
    info.periodMs = period_.count();
    info.doing = doing_;
    info.why = doingWhy_;
    info.since = since ? since : doingSince_;
    info.until = until;
    std::string error;
    if (claim_->Tell(info, error)) {
        claimFailing_ = false;
    } else if (!claimFailing_) {
        FeedLog(LogPriority::Warning, "what this feeder does is not told to show: " + error);
        claimFailing_ = true;
    }
}
