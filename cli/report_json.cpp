// show --json: one object with fixed keys, for scripts and configuration management.
#include <nlohmann/json.hpp>

#include "cli/device_report.h"
#include "record/state_times.h"

// Keys that may have no value are first set to null, so a script finds them in every answer.
// Assigning to one later keeps its place, as ordered_json holds keys in the order of their
// insertion.
std::string ReportJson(const DeviceReport& report) {
    nlohmann::ordered_json object = {
        {"port", report.port},
        {"path", report.path},
        {"waiting", report.settings.waiting},
        {"reset", report.settings.reset},
        {"start_mode", report.settings.startMode},
        {"delay", report.settings.delay},
        {"cycle_state", report.cycleState},
        {"cycle_state_name", CycleStateName(report.cycleState)},
        {"warnings", report.warnings},
        {"last_boot", nullptr},
        {"held_until", nullptr},
    };
    if (report.lastBoot) {
        const EndingRecord& last = *report.lastBoot;
        // Both branches of the conditional are wrapped as JSON values because they need one common
        // type; an unknown end time becomes null.
        object["last_boot"] = {{"ending", last.ending},
                               {"summary", last.summary},
                               {"ended", last.ended ? nlohmann::ordered_json(IsoTime(*last.ended))
                                                    : nlohmann::ordered_json(nullptr)}};
    }
    if (report.heldUntil) object["held_until"] = IsoTime(*report.heldUntil);
    object["feeder"] = nullptr;
    if (const std::optional<FeederInfo>& f = report.feeder) {
        using Json = nlohmann::ordered_json;
        // Feeding and waiting have no starting time to tell, so their "since" is null; the other
        // states give it.
        const bool timed =
            f->doing != FeederInfo::Doing::Feeding && f->doing != FeederInfo::Doing::Waiting;
        // The feeder's one why field goes out under "check" or "reason" depending on the state,
        // and the other key is null. The period turns from milliseconds to seconds: 2500 becomes
        // 2.5.
        object["feeder"] = {
            {"pid", f->pid},
            {"file", f->file},
            {"state", DoingName(f->doing)},
            {"period", static_cast<double>(f->periodMs) / 1000},
            {"check", f->doing == FeederInfo::Doing::StoppedByCheck ? Json(f->why) : Json(nullptr)},
            {"reason", f->doing == FeederInfo::Doing::Paused ? Json(f->why) : Json(nullptr)},
            {"since", timed ? Json(IsoTime(f->since)) : Json(nullptr)},
            {"until",
             f->doing == FeederInfo::Doing::Held ? Json(IsoTime(f->until)) : Json(nullptr)},
            {"text", report.feederText}};
    }
    // A device path need not be UTF-8: such bytes become U+FFFD rather than a failure.
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
