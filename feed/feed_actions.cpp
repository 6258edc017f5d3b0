// A check's failure episode and what it leads to: the repair, the action (reset, reboot,
// warn), and feeding stopped and resumed. Each event that a record of the machine's life would
// keep happens in one member here: HeartbeatWritten, CheckCounted, PauseFeeding,
// ResumeFeeding, AskReboot; and the feeder's own part in the record: RecordItself, and the end
// of a hold it keeps.
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "exit_statuses.h"
#include "feed/feed_log.h"
#include "feed/feed_notify.h"
#include "feed/feed_platform.h"
#include "feed/feeder.h"
#include "link/frames.h"
#include "operations/device_session.h"
#include "record/boot_source.h"
#include "record/device_name.h"
#include "record/fixed_command.h"
#include "record/state.h"

namespace {

std::string Joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& word : argv)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

void Feeder::CheckEnded(CheckState& state) {
    const ChildOutcome outcome = state.run->outcome();
    const Clock::time_point startedAt = state.run->started();
    state.run.reset();
    const std::string& name = state.config.name;
    if (outcome.healthy) {
        state.ok = true;
        if (earlierFailure_ == name) {
            // The failure an earlier feeder recorded is no longer the reason for a reset.
            disk_.Change([name, device = DeviceName()](State& s) {
                return RecordCheckNoLongerTheReason(s, name, device);
            });
            earlierFailure_.reset();
        }
        if (!state.episodeStart) return;
        FeedLog(LogPriority::Notice, "check " + name + " passes again" +
                                         (outcome.line.empty() ? "" : ": " + outcome.line));
        state.episodeStart.reset();
        state.repaired = false;
        state.counted = false;
        if (holds_.contains(name)) ResumeFeeding(name, "passes again");
        return;
    }
    state.ok = false;
    ++state.failures;
    state.reason = outcome.line;
    if (!state.episodeStart) {
        state.episodeStart = startedAt;
        FeedLog(LogPriority::Warning,
                "check " + name + " failed: " + outcome.line +
                    (state.config.retry.count() > 0
                         ? "; it counts once it has failed for " + SecondsText(state.config.retry)
                         : ""));
    } else {
        FeedLog(LogPriority::Info, "check " + name + " still failing: " + outcome.line);
    }
    // `retry` counts from the episode's first failing run to the start of this one.
    if (state.counted || startedAt - *state.episodeStart < state.config.retry) return;
    if (!state.config.repair.empty() && !state.repaired) {
        state.repaired = true;
        if (options_.dryRun) {
            FeedLog(LogPriority::Notice, "dry run: check " + name + ": would run its repair " +
                                             Joined(state.config.repair));
            Count(state);
            return;
        }
        FeedLog(LogPriority::Warning,
                "check " + name + ": running its repair " + Joined(state.config.repair));
        ++state.repairs;
        state.repair = CheckRun::StartRepair(state.config, state.reason);
        if (state.repair->Done())
            RepairEnded(state);
        else
            Watch(state, *state.repair);
        return;
    }
    Count(state);
}

void Feeder::RepairEnded(CheckState& state) {
    const ChildOutcome outcome = state.repair->outcome();
    state.repair.reset();
    const std::string& name = state.config.name;
    if (outcome.healthy) {
        FeedLog(LogPriority::Notice, "check " + name + ": the repair ended with 0; checking again");
        state.nextRun = Clock::now();
        return;
    }
    FeedLog(LogPriority::Error, "check " + name + ": the repair failed: " + outcome.line);
    Count(state);
}

void Feeder::Count(CheckState& state) {
    state.counted = true;
    const FeedAction action = ActionOf(config_, state.config);
    CheckCounted(state, action);
    if (action == FeedAction::Warn) return;
    if (options_.dryRun) {
        FeedLog(LogPriority::Warning,
                "dry run: would stop feeding" +
                    std::string(action == FeedAction::Reboot ? " and ask for a reboot"
                                                             : ", so that the device resets the "
                                                               "machine after its waiting time"));
        return;
    }
    if (action == FeedAction::Reboot)
        AskReboot(state);
    else
        PauseFeeding(state);
}

void Feeder::HeartbeatWritten() {
    lastHeartbeat_ =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Coarsely (once a minute while all is well), and the boot's first heartbeat.
    const StateTime now = Now();
    const double uptime = CurrentUptime();
    // Asked of systemd once, at this feeder's first heartbeat; its answer does not change.
    if (!startedWithBoot_) startedWithBoot_ = HeartbeatSourceStartedWithBoot();
    disk_.Change([now, uptime, fromBoot = *startedWithBoot_](State& s) {
        return RecordHeartbeat(s, now, uptime, fromBoot);
    });
    if (!ready_) {
        ready_ = true;
        TellStatus();
        NotifyReady(status_);
    }
}

void Feeder::CheckCounted(const CheckState& state, FeedAction action) {
    FeedLog(action == FeedAction::Warn ? LogPriority::Warning : LogPriority::Error,
            "check " + state.config.name + " counts as failed (" + FeedActionName(action) +
                "): " + state.reason);
}

void Feeder::PauseFeeding(const CheckState& state) {
    const bool wasFeeding = Feeding();
    // Written ahead of the reset, so that the next boot can tell why it came.
    const CheckRecord failure{state.config.name, "reset", Now(), DeviceName()};
    disk_.Change([failure](State& s) { return RecordCheckFailed(s, failure); });
    holds_.insert(state.config.name);
    if (earlierFailure_ == state.config.name) earlierFailure_.reset();
    if (!wasFeeding) return;
    FeedLog(LogPriority::Error, "feeding stopped by check " + state.config.name + ": " +
                                    state.reason +
                                    "; the device resets the machine after its waiting time "
                                    "unless the check passes first");
    TellStatus();
}

void Feeder::ResumeFeeding(const std::string& check, const std::string& why) {
    holds_.erase(check);
    if (!Feeding()) return;
    disk_.Change([device = DeviceName()](State& s) { return RecordCheckRecovered(s, device); });
    FeedLog(LogPriority::Notice, "feeding resumed: check " + check + " " + why);
    nextBeat_ = Clock::now();
    TellStatus();
}

void Feeder::AskReboot(const CheckState& state) {
    if (rebootAsked_) return;
    rebootAsked_ = true;
    // Ahead of the reboot: its shutdown then leaves the device armed, so that a reboot that
    // hangs is still ended by it, and the next boot reads it as this feeder's own.
    const CheckRecord cause{state.config.name, "reboot", Now(), DeviceName()};
    disk_.Change([cause](State& s) { return RecordOwnReboot(s, cause); });
    std::vector<std::string> argv = config_.rebootCommand;
    if (argv.empty()) {
        std::string why;
        const std::optional<std::vector<std::string>> reboot = DefaultRebootCommand(why);
        if (!reboot) {
            FeedLog(LogPriority::Error, "feeding stopped by check " + state.config.name +
                                            "; no reboot asked for: " + why +
                                            "; the device resets the machine after its "
                                            "waiting time");
            TellStatus();
            return;
        }
        argv = *reboot;
    }
    FeedLog(LogPriority::Error, "feeding stopped by check " + state.config.name + ": " +
                                    state.reason + "; asking for a reboot: " + Joined(argv) +
                                    " (the device stays armed)");
    std::string error;
    reboot_ = Child::Spawn(argv, CleanEnvironment({"RIZCONFIG_CHECK=" + state.config.name}), error);
    if (!reboot_)
        FeedLog(LogPriority::Error, "the reboot command: " + error +
                                        "; the device resets the machine after its "
                                        "waiting time");
    TellStatus();
}

void Feeder::RecordItself() {
    const FeederRecord itself{static_cast<int>(::getpid()), config_.keepArmedAtShutdown};
    disk_.Change([itself](State& s) { return RecordFeeder(s, itself); });
    // A failed check recorded by an earlier feeder (or before the file was read again) stays
    // the reason until that check passes; one no longer in the file is no reason at all.
    // Decided on the record as the loop sees it (the disk's, with the changes still waiting).
    earlierFailure_.reset();
    const State record = disk_.Record();
    const BootRecord* boot = FindCurrentBoot(record);
    // Another board's feeder's failure is that feeder's to clear.
    const std::string device = DeviceName();
    if (!boot || !boot->checkFailed || !CheckOfDevice(*boot->checkFailed, device)) return;
    const std::string failed = boot->checkFailed->check;
    const bool configured =
        std::any_of(config_.checks.begin(), config_.checks.end(),
                    [&failed](const CheckConfig& check) { return check.name == failed; });
    if (!configured) {
        disk_.Change(
            [failed, device](State& s) { return RecordCheckNoLongerTheReason(s, failed, device); });
        return;
    }
    if (!holds_.contains(failed)) earlierFailure_ = failed;
}

bool Feeder::EndHoldIfDue(const std::optional<HoldRecord>& hold) {
    const StateTime now = Now();
    const std::string device = DeviceName();
    if (!hold || hold->keeper != kHoldKeptByFeeder || hold->until > now ||
        !HoldsDevice(*hold, device))
        return false;
    disk_.Change([device](State& s) {
        if (!s.hold || s.hold->keeper != kHoldKeptByFeeder || !HoldsDevice(*s.hold, device))
            return false;
        s.hold.reset();
        return true;
    });
    if (!hold->wasArmed) {
        FeedLog(LogPriority::Notice, "the hold ended; the device was not armed when it began");
        return true;
    }
    DeviceSession session(Pinned(), &loop_);
    session.SetTell([](const std::string&) {});
    FrameSent sent = FrameSent::NotTried;
    if (session.Open() == kExitDone) sent = session.DrainThenSend(frames::kStart);
    if (sent != FrameSent::Whole) {
        const std::string held = hold->device.empty() ? device : hold->device;
        disk_.Change([held](State& s) { return RecordRearmPending(s, held); });
        FeedLog(LogPriority::Error,
                "the hold ended, but the start command did not reach the device; it goes out "
                "as soon as the device can be reached");
        rearmPendingTold_ = true;
        return true;
    }
    disk_.Change([now, reached = DeviceRecordName(session.PortPath())](State& s) {
        return RecordArmed(s, now, reached);
    });
    FeedLog(LogPriority::Notice, "the hold ended: the device is started again");
    return true;
}

bool Feeder::RearmIfPending(const State& record) {
    const std::string device = DeviceName();
    const std::optional<HoldRecord> hold = HoldAt(record, Now());
    if (!RearmPending(record, device) || (hold && HoldsDevice(*hold, device))) return false;
    DeviceSession session(Pinned(), &loop_);
    session.SetTell([](const std::string&) {});
    FrameSent sent = FrameSent::NotTried;
    if (session.Open() == kExitDone) sent = session.DrainThenSend(frames::kStart);
    if (sent != FrameSent::Whole) {
        if (!rearmPendingTold_)
            FeedLog(LogPriority::Warning,
                    "a re-arm (the end of a hold or of a sleep) did not reach the device yet: it "
                    "goes out as soon as the device can be reached");
        rearmPendingTold_ = true;
        return false;
    }
    const StateTime now = Now();
    disk_.Change([now, device, reached = DeviceRecordName(session.PortPath())](State& s) {
        ClearRearm(s, device);
        return RecordArmed(s, now, reached);
    });
    FeedLog(LogPriority::Notice,
            "the re-arm that had not reached the device went out: the device is started again");
    rearmPendingTold_ = false;
    return true;
}

bool Feeder::StoppedByRecord(const State& state) {
    std::string why;
    recordHold_ = HoldAt(state, Now());
    // Another board's hold: this board goes on being fed. A feeder that does not know its
    // board yet pauses for any hold.
    if (const std::string device = DeviceName();
        recordHold_ && !device.empty() && !HoldsDevice(*recordHold_, device))
        recordHold_.reset();
    recordStop_.reset();
    // The owner's stop lasts across a restart of the feeder (a crash, systemd's watchdog kill,
    // Restart=): only a start arms the device again. A feeder's own stop at its end is not the
    // owner's: the next feeder feeds again.
    if (recordHold_) {
        why = "the device is held (rizconfig hold)";
    } else if (const BootRecord* boot = FindCurrentBoot(state); boot) {
        const DeviceRecord device = DeviceInBoot(*boot, DeviceName());
        if (device.stopped && device.stopped->reason != kFeederStoppedReason &&
            !ArmedSinceLastStop(device)) {
            recordStop_ = device.stopped;
            why = "the device was stopped" +
                  (device.stopped->reason.empty() ? std::string()
                                                  : " (" + device.stopped->reason + ")") +
                  "; heartbeats pause until rizconfig start";
        }
    }
    if (why != stoppedByRecord_) {
        FeedLog(LogPriority::Notice, why.empty() ? "heartbeats resume" : why);
        stoppedByRecord_ = why;
    }
    return !why.empty();
}

std::optional<std::string> Feeder::KeptArmedBy(const State& record) const {
    if (rebootAsked_) return "its own reboot";
    if (config_.keepArmedOnStop) return "on_stop = \"keep\"";
    if (!config_.keepArmedAtShutdown) return std::nullopt;
    // systemd says "stopping" from the moment a shutdown is asked until the machine goes down.
    const std::string system = FirstLineOf(RunFixedCommand({"systemctl", "is-system-running"}).out);
    if (system == "stopping") return "shutdown = \"keep\"";
    // The shutdown unit stops before the feeders and records the shutdown it keeps the device
    // armed through. That decides when systemd gives no answer ("unknown": the units' transient
    // user is not let onto the bus), for a shutdown since this feeder started. A systemd that
    // says it runs is believed: the shutdown unit and then the feeder stopped by hand is not a
    // shutdown.
    const bool systemRuns = system == "running" || system == "degraded" || system == "starting" ||
                            system == "initializing" || system == "maintenance";
    const BootRecord* boot = FindCurrentBoot(record);
    if (!systemRuns && boot && boot->shutdown && !boot->shutdown->keptArmedBy.empty() &&
        boot->shutdown->at >= startedAt_)
        return "shutdown = \"keep\"";
    FeedLog(LogPriority::Notice,
            "shutdown = \"keep\" does not apply: no shutdown is under way "
            "(systemctl is-system-running: " +
                (system.empty() ? std::string("no answer") : system) + ")");
    return std::nullopt;
}

void Feeder::EndOnPurpose(int signal) {
    ++beats_;  // the device named afresh
    EndChecks();
    const std::string ended = "ended by signal " + std::to_string(signal);
    if (!lastHeartbeat_) {
        FeedLog(LogPriority::Notice,
                ended + "; it sent no heartbeat: the device is left as it was");
        return;
    }
    // Read again: the shutdown's stop, or its record of a device kept armed, comes just before
    // this end, after the last heartbeat's read.
    const State record = disk_.Record();
    if (StoppedByRecord(record)) {
        FeedLog(LogPriority::Notice, ended + "; the device was stopped already: it stays so");
        return;
    }
    if (const std::optional<std::string> keptBy = KeptArmedBy(record)) {
        const FeederEndRecord end{Now(), *keptBy};
        disk_.Change([end](State& s) { return RecordFeederKeptArmed(s, end); });
        FeedLog(LogPriority::Warning,
                ended + "; the device stays armed (" + *keptBy +
                    "): it resets the machine unless a heartbeat comes within its waiting time" +
                    (waiting_ ? " (" + std::to_string(*waiting_) + " s)" : std::string()));
        return;
    }
    // As a watchdog daemon's magic close: a feeder stopped on purpose stops the device it fed.
    // A second end signal cuts this short.
    loop_.ResumeAfterEnd();
    DeviceSession session(Pinned(), &loop_);
    session.SetTell([](const std::string&) {});
    FrameSent sent = FrameSent::NotTried;
    if (session.Open() == kExitDone) sent = session.DrainThenSend(frames::kStop);
    if (sent != FrameSent::Whole) {
        FeedLog(LogPriority::Error,
                ended +
                    "; the stop command did not reach the device: it stays armed and resets "
                    "the machine after its waiting time unless fed");
        return;
    }
    const StateTime now = Now();
    disk_.Change([now, device = DeviceName()](State& s) {
        return RecordStopped(s, now, kFeederStoppedReason, device);
    });
    FeedLog(LogPriority::Notice,
            ended + "; the device is stopped (" + kFeederStoppedReason +
                "): the next start of a feeder arms it again; on_stop = \"keep\" in " +
                config_.file + " leaves it armed instead");
}
