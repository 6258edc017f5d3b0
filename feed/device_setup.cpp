/*
 * Opens a session on the device, then either changes its settings or only reads them, and reduces
 * the result to an outcome and a waiting time. SetUpDevice chooses the path: with `apply` and a
 * wanted setting, ChangeSettings does the work and Applied logs and translates its result;
 * otherwise the settings are just read. Cut serves both paths when the session was interrupted.
 * Every outcome but Done carries a waiting time of 0, so the outcome must be looked at first.
 */
#include "feed/device_setup.h"

#include "feed/feed_log.h"
#include "operations/device_reads.h"
#include "operations/device_session.h"
#include "record/boot_loop_guard.h"

namespace {

// A start mode that is neither of the two named constants is shown as "none". Waiting 60, reset 5,
// delayed, delay 30 gives "waiting 60 s, reset 5 s, start mode delayed, delay 30 s".
std::string SettingsText(const ShownSettings& s) {
    return "waiting " + std::to_string(s.waiting) + " s, reset " + std::to_string(s.reset) +
           " s, start mode " +
           (s.startMode == kStartModeAutostart ? "autostart"
            : s.startMode == kStartModeDelayed ? "delayed"
                                               : "none") +
           ", delay " + std::to_string(s.delay) + " s";
}

// An end signal stops the setup; a holder that failed the run leaves it for later.
DeviceSetup Cut(int interrupted) {
    return {interrupted == kEndedBySignal ? DeviceSetup::Outcome::Stopped
                                          : DeviceSetup::Outcome::NotThere,
            0};
}

// `interrupted` matters only for the Interrupted outcome and `refusal` only for Refused. The
// warnings are logged first, whatever the outcome.
DeviceSetup Applied(const SettingsChange& change, const std::string& port, int interrupted,
                    const std::string& refusal) {
    for (const std::string& warning : change.warnings)
        FeedLog(LogPriority::Warning, port + ": " + warning);
    switch (change.outcome) {
        case SettingsChange::Outcome::Interrupted:
            return Cut(interrupted);
        case SettingsChange::Outcome::Refused:
            // A delayed start that the machine's boot outlasts: the device keeps its settings.
            FeedLog(LogPriority::Error, port + ": [settings] not applied: " + refusal);
            // Still Done: the waiting time is known from the read before the change, and it is
            // that one which stays in force.
            return {DeviceSetup::Outcome::Done, change.before.waiting};
        case SettingsChange::Outcome::Unreadable:
            FeedLog(LogPriority::Error,
                    port + ": [settings] not applied: " + change.unreadable.failure);
            return {DeviceSetup::Outcome::Unread, 0};
        case SettingsChange::Outcome::Unchanged:
            FeedLog(LogPriority::Info,
                    port + ": settings as wanted: " + SettingsText(change.after));
            break;
        case SettingsChange::Outcome::Changed:
            FeedLog(LogPriority::Notice,
                    port + ": settings written: " + SettingsText(change.after));
            break;
        // One line for each field that differs, such as sent 60, read back 30. It then ends as
        // Done like Unchanged and Changed.
        case SettingsChange::Outcome::NotTaken:
            for (const auto& value : change.notTaken) {
                FeedLog(LogPriority::Error, port + ": the " + std::string(value.field->name) +
                                                " did not take: sent " +
                                                std::to_string(value.sent) + ", read back " +
                                                std::to_string(value.readBack));
            }
            break;
    }
    return {DeviceSetup::Outcome::Done, change.after.waiting};
}

}  // namespace

DeviceSetup SetUpDevice(const std::optional<PinnedDevice>& pinned, const WantedSettings& wanted,
                        bool apply, HolderLoop& loop) {
    DeviceSession session(pinned, &loop);
    // Why no port opened is the heartbeats' to tell, once.
    session.SetTell([](const std::string&) {});
    // A port that another rizconfig holds is set up through it, as every subcommand is.
    const int opened = session.Open();
    // The end signal is told apart before the general test, which would otherwise turn it into
    // NotThere and have the setup tried again.
    if (opened == kEndedBySignal) return {DeviceSetup::Outcome::Stopped, 0};
    if (opened != 0) return {DeviceSetup::Outcome::NotThere, 0};
    const std::string port = session.PortLabel() + " (" + session.PortPath() + ")";

    if (apply && wanted.Any()) {
        // The boot-loop rule of `set`, without its --force: a delayed start shorter than this
        // machine's boot to its first heartbeat is not written.
        std::string refusal;
        // ChangeSettings asks the callback about the target settings: true lets the write go on,
        // false refuses it. The callback fills `refusal` by reference, so Applied may read it only
        // after this call has returned.
        const SettingsChange change =
            ChangeSettings(session, wanted, [&refusal](const ShownSettings& target) {
                const BootLoopCheck check = CheckBootLoop(LoadState().state, target.startMode,
                                                          target.delay, target.waiting);
                // Without a record there is nothing to compare the delay with: that is logged and
                // the write goes on. Only the verdict Loops refuses.
                if (check.verdict == BootLoopCheck::Verdict::NoRecord)
                    FeedLog(LogPriority::Notice, check.line);
                if (check.verdict != BootLoopCheck::Verdict::Loops) return true;
                refusal = check.line;
                return false;
            });
        return Applied(change, port, session.Interrupted(), refusal);
    }
    if (wanted.Any()) FeedLog(LogPriority::Notice, port + ": dry run: [settings] not applied");
    const SettingsRead read = ReadSettings(session);
    // Tested before the result is used, so that a read cut short is not reported as a device that
    // cannot be read.
    if (const int cut = session.Interrupted()) return Cut(cut);
    for (const std::string& warning : read.warnings)
        FeedLog(LogPriority::Warning, port + ": " + warning);
    if (!read.settings) {
        FeedLog(LogPriority::Error,
                port + ": " + read.failure + "; the heartbeat period is not checked against it");
        return {DeviceSetup::Outcome::Unread, 0};
    }
    FeedLog(LogPriority::Info, port + ": " + SettingsText(*read.settings));
    return {DeviceSetup::Outcome::Done, read.settings->waiting};
}
