#include "feed/device_setup.h"

#include "feed/feed_log.h"
#include "operations/device_reads.h"
#include "operations/device_session.h"

namespace {

std::string SettingsText(const ShownSettings& s) {
    return "waiting " + std::to_string(s.waiting) + " s, reset " + std::to_string(s.reset) +
           " s, start mode " +
           (s.startMode == kStartModeAutostart ? "autostart"
            : s.startMode == kStartModeDelayed ? "delayed"
                                               : "none") +
           ", delay " + std::to_string(s.delay) + " s";
}

DeviceSetup Applied(const SettingsChange& change, const std::string& port) {
    for (const std::string& warning : change.warnings)
        FeedLog(LogPriority::Warning, port + ": " + warning);
    switch (change.outcome) {
        case SettingsChange::Outcome::Stopped:
            return {DeviceSetup::Outcome::Stopped, 0};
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
    std::optional<RelayRequest> holder;
    const int opened = session.Open(&holder);
    if (opened == kEndedBySignal) return {DeviceSetup::Outcome::Stopped, 0};
    if (opened != 0 || holder) return {DeviceSetup::Outcome::NotThere, 0};
    const std::string port = session.PortLabel() + " (" + session.PortPath() + ")";

    if (apply && wanted.Any()) return Applied(ChangeSettings(session, wanted), port);
    if (wanted.Any()) FeedLog(LogPriority::Notice, port + ": dry run: [settings] not applied");
    const SettingsRead read = ReadSettings(session);
    if (session.Stopped()) return {DeviceSetup::Outcome::Stopped, 0};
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
