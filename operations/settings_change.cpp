/*
 * Changes the device's settings by reading them, comparing, writing and reading back over one
 * session. All four go out in one WriteSettings call, so a field the caller did not give is filled
 * in from the first read. The second read, not the write's success, decides whether the change was
 * taken.
 */
#include "operations/settings_change.h"

// The last column is the value's place in the reply, where delay (2) comes before start mode (3);
// look values up through it, not by row.
const SettingField kSettingFields[4] = {
    {"waiting", "waiting time", &ShownSettings::waiting, &WantedSettings::waiting, 0},
    {"reset", "reset time", &ShownSettings::reset, &WantedSettings::reset, 1},
    {"start_mode", "start mode", &ShownSettings::startMode, &WantedSettings::startMode, 3},
    {"delay", "delayed-start seconds", &ShownSettings::delay, &WantedSettings::delay, 2},
};

namespace {

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

SettingsChange ChangeSettings(DeviceSession& session, const WantedSettings& wanted,
                              const ApproveSettings& approve) {
    SettingsChange change;
    const SettingsRead first = ReadSettings(session);
    if (session.Interrupted()) {
        change.outcome = SettingsChange::Outcome::Interrupted;
        return change;
    }
    if (!first.settings) {
        change.unreadable = first;
        return change;
    }
    Append(change.warnings, first.warnings);
    // Both start equal, so an exit before the read-back reports the old settings as the current
    // ones.
    change.before = change.after = *first.settings;

    // What the frames would carry: the value given, else the device's as the window shows it.
    ShownSettings target = *first.settings;
    bool differs = false;
    for (const SettingField& field : kSettingFields) {
        const std::int32_t device = first.values[field.replyIndex];
        if (const std::optional<int> given = (wanted.*field.wanted)) {
            target.*field.shown = *given;
            // Compared with the raw reply value, not the shown one: if the device holds 12 and 10
            // is shown, asking for 10 still counts as a change.
            differs = differs || device != *given;
        }
    }
    if (!differs) {
        change.outcome = SettingsChange::Outcome::Unchanged;
        return change;
    }
    // An empty approve means no question is asked.
    if (approve && !approve(target)) {
        change.outcome = SettingsChange::Outcome::Refused;
        return change;
    }
    // Fields nobody asked to change, but which the write alters because the shown value differs
    // from the device's.
    for (const SettingField& field : kSettingFields) {
        const std::int32_t device = first.values[field.replyIndex];
        if (!(wanted.*field.wanted) && device != target.*field.shown)
            change.clamped.push_back({&field, device, target.*field.shown});
    }

    change.written = {target.startMode, target.delay, target.waiting, target.reset};
    if (!session.WriteSettings(change.written)) {
        change.outcome = SettingsChange::Outcome::Interrupted;
        change.clamped.clear();
        return change;
    }
    // The read-back compares against firstValues and target, so both are stored before it runs.
    change.sent = true;
    change.firstValues = first.values;
    change.target = target;
    ReadBackSettings(session, change);
    return change;
}

void ReadBackSettings(DeviceSession& session, SettingsChange& change) {
    const SettingsRead back = ReadSettings(session);
    if (!back.settings) {
        change.outcome = session.Interrupted() ? SettingsChange::Outcome::Interrupted
                                               : SettingsChange::Outcome::Unreadable;
        change.unreadable = back;
        return;
    }
    Append(change.warnings, back.warnings);
    change.after = *back.settings;
    // Independent of notTaken: a device that takes one field and ignores another gives changed as
    // true and the outcome NotTaken.
    change.changed = back.values != change.firstValues;
    change.notTaken.clear();
    for (const SettingField& field : kSettingFields) {
        const std::int32_t readBack = back.values[field.replyIndex];
        if (readBack != change.target.*field.shown)
            change.notTaken.push_back({&field, change.target.*field.shown, readBack});
    }
    change.outcome = change.notTaken.empty() ? SettingsChange::Outcome::Changed
                                             : SettingsChange::Outcome::NotTaken;
}
