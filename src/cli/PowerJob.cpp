/*
 * Defines the `power` job and its factory. check() parses the single argument into a unit and a
 * text number and keeps both in the job object, and run() passes them to the shared Jobs object's
 * power(). So check() must succeed on the same object before run(). The stored text is shaped like
 * the operator window's power entry, not like the raw argument.
 */
#include "cli/Job.h"

#include "cli/Jobs.h"
#include "cli/StandardJobs.h"
#include "core/Text.h"
#include "laser/PowerControl.h"

#include <charconv>
#include <cmath>

namespace flc::cli {

namespace {

constexpr std::string_view kUsage = "power VALUE%|VALUEW";
constexpr std::string_view kHelp =
    "Sets the output power set-point in percent of rated power (45.5%) or in watts (200W);\n"
    "a bare number is percent. The laser decides the allowed range: a refusal exits 4.\n";

class PowerJob final : public Job {
public:
    PowerJob() : Job("power", kUsage, kHelp) {}

    [[nodiscard]] std::optional<ExitCode> check(JobRun& run) override {
        const auto& a = run.options.args;
        if (a.size() != 1) {
            return run.jobs->fail(ExitCode::BadInput, "power needs one value, e.g. 45.5% or 200W");
        }
        std::string_view value = a[0];
        // A trailing W or w selects watts. A trailing % or no suffix leaves the default percent.
        if (!value.empty() && (value.back() == 'W' || value.back() == 'w')) {
            unit_ = laser::PowerUnit::Watts;
            value.remove_suffix(1);
        } else if (!value.empty() && value.back() == '%') {
            value.remove_suffix(1);
        }
        // "200 W" arrives here as "200 " and is trimmed. A leading space still fails from_chars.
        while (!value.empty() && value.back() == ' ') {
            value.remove_suffix(1);
        }
        double number = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), number);
        // Refuses, for example, "", "W", "abc", "-3", "12.5.1" and "100000".
        if (value.empty() || r.ec != std::errc{} || r.ptr != value.data() + value.size() ||
            !std::isfinite(number) || number < 0 || number > 99999) {
            return run.jobs->fail(ExitCode::BadInput,
                                  "'" + a[0] +
                                      "' is not a power: give a number with % or W, "
                                      "e.g. 45.5% or 200W");
        }
        // The operator window reads five characters with one decimal: say the number that way.
        const double tenths = std::floor(number * 10.0 + 1e-9);
        // Truncates to tenths rather than rounding: 45.57 gives 455.7, floored to 455, which
        // prints "45.5". The 1e-9 stops a value like 45.5, stored just under 455 after ×10, from
        // dropping to 45.4.
        typed_ = core::format("%.1f", tenths / 10.0);
        // When the one-decimal text is too long for the entry, the decimal is dropped: with a
        // five-character field, 1234.5 gives "1234.5" (six characters) and falls back to "1234".
        if (typed_.size() > laser::PowerControl::kEntryChars) {
            typed_ = core::format("%.0f", std::floor(number));
        }
        return std::nullopt;
    }
    [[nodiscard]] ExitCode run(JobRun& run) override { return run.jobs->power(unit_, typed_); }

private:
    laser::PowerUnit unit_ = laser::PowerUnit::Percent;
    std::string typed_;
};

} // namespace

std::unique_ptr<Job> makePowerJob() {
    return std::make_unique<PowerJob>();
}

} // namespace flc::cli
