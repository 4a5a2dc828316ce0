/*
 * Turns the "setting get|set" arguments into a setting index and, for set, a 32-bit value, then
 * hands both to the job runner's setting call. check() must run first, since it fills index_ and
 * value_, which run() only reads. A bad argument ends the job with BadInput and a message saying
 * what was wrong.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"
#include "core/Text.h"
#include "service/SettingVocabulary.h"

#include <cstdint>

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "setting get N|NAME | setting set N|NAME VALUE";
constexpr std::string_view kHelp =
    "Reads or writes one of the laser's numbered settings, by index (0-99) or by its name as\n"
    "the engineering window lists it (quoted, any case). VALUE is an integer (0x.. hex).\n";

/// A setting by any name the engineering window lists it under, in any case.
std::optional<std::uint8_t> settingByName(std::string_view wanted) {
    // Both sides are lowered, so a quoted name matches in any case.
    const std::string lower = lowered(wanted);
    for (std::size_t i = 0; i < service::kNamedSettings; ++i) {
        const auto& names = service::kSettingNames[i];
        // A setting can be listed under up to three names; empty ones are skipped. The first
        // matching index is returned, so a name two settings share picks the lower index.
        for (const std::string_view name : {names.name, names.nameNoRic, names.setName}) {
            if (!name.empty() && lowered(name) == lower) {
                return static_cast<std::uint8_t>(i);
            }
        }
    }
    return std::nullopt;
}

class SettingJob final : public Job {
public:
    SettingJob() : Job("setting", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        const bool get = !a.empty() && a[0] == "get";
        const bool set = !a.empty() && a[0] == "set";
        // Only get with one argument or set with two passes; "setting set 5" with no VALUE fails
        // here.
        if (!(get && a.size() == 2) && !(set && a.size() == 3)) {
            return run.jobs->fail(ExitCode::BadInput,
                                  "use: setting get N|NAME, or setting set N|NAME VALUE");
        }
        const std::string& which = a[1];
        // A number is tried before a name: "300" is reported as beyond 0-255 rather than looked up
        // as a name, while text that is not a number falls through to the name lookup.
        if (const auto n = core::parseTyped(which, 0, 255, 10);
            n.status == core::NumberStatus::Ok) {
            index_ = static_cast<std::uint8_t>(n.value);
        } else if (n.status == core::NumberStatus::OutOfRange) {
            return run.jobs->fail(ExitCode::BadInput,
                                  "setting index " + which + " is beyond 0-255");
        } else if (const auto named = settingByName(which)) {
            index_ = *named;
        } else {
            return run.jobs->fail(ExitCode::BadInput, "no setting is named '" + which +
                                                          "' (give its index, or its name as the "
                                                          "engineering window lists it)");
        }
        if (set) {
            // A too-large value and one that is not a number at all get different messages.
            const auto v = core::parseTyped(a[2], INT32_MIN, INT32_MAX);
            if (v.status == core::NumberStatus::OutOfRange) {
                return run.jobs->fail(ExitCode::BadInput,
                                      "'" + a[2] +
                                          "' is too large for a setting (32 bits, signed)");
            }
            if (v.status != core::NumberStatus::Ok) {
                return run.jobs->fail(ExitCode::BadInput,
                                      "'" + a[2] +
                                          "' is not a 32-bit integer (decimal, or 0x.. hex)");
            }
            value_ = static_cast<std::int32_t>(v.value);
        }
        return std::nullopt;
    }
    // For get, value_ keeps its default of 0.
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->setting(index_, value_); }

private:
    std::uint8_t index_ = 0;
    std::int32_t value_ = 0;
};

} // namespace

std::unique_ptr<Job> makeSettingJob() {
    return std::make_unique<SettingJob>();
}

} // namespace flc::cli
