/*
 * Keeps a time-ordered window of trend samples and exports it as CSV. add drops a sample older
 * than the newest one, then removes from the front any sample more than kSpan older than the new
 * sample. revision_ is incremented on every kept add and on every clear. csv writes a header
 * naming each series with its unit, followed by one row per sample.
 */
#include "service/TrendData.h"

#include "core/Text.h"

#include <cmath>
#include <ctime>

namespace flc::service {

namespace {

// csv takes its column headers from this table and its values from each sample in order, so
// positions here must line up with TrendSeries and with the sample values.
constexpr std::array<TrendSeriesInfo, kTrendSeriesCount> kInfo{{
    {"ESM temperature", "\xC2\xB0"
                        "C"},
    {"PSU temperature", "\xC2\xB0"
                        "C"},
    {"Ambient temperature", "\xC2\xB0"
                            "C"},
    {"OSM temperature", "\xC2\xB0"
                        "C"},
    {"Back reflection temperature", "\xC2\xB0"
                                    "C"},
    {"BDO temperature", "\xC2\xB0"
                        "C"},
    {"Inlet water temperature", "\xC2\xB0"
                                "C"},
    {"Set-point power", "%"},
    {"Read-back power", "%"},
    {"ESM humidity", "%RH"},
    {"OSM humidity", "%RH"},
    {"ESM dew point", "\xC2\xB0"
                      "C"},
    {"OSM dew point", "\xC2\xB0"
                      "C"},
}};

std::string utcText(std::int64_t wallMs) {
    // Milliseconds are split into whole seconds and a fraction: 1500 gives second 1 and ".500". A
    // negative remainder prints as 000.
    const auto seconds = static_cast<std::time_t>(wallMs / 1000);
    std::tm tm{};
    if (gmtime_r(&seconds, &tm) == nullptr) {
        return {};
    }
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    // The length n from strftime bounds the copy, so a zero return prints no date.
    return core::format("%.*s.%03dZ", static_cast<int>(n), text,
                        static_cast<int>(wallMs % 1000 < 0 ? 0 : wallMs % 1000));
}

} // namespace

const TrendSeriesInfo& trendSeriesInfo(TrendSeries s) {
    // No range check is made; `s` must be a valid series.
    return kInfo[static_cast<std::size_t>(s)];
}

void TrendData::add(const TrendSample& sample) {
    // A sample with the same time as the newest is accepted.
    if (!samples_.empty() && sample.time < samples_.back().time) {
        return;
    }
    samples_.push_back(sample);
    // The loop cannot empty the deque, because the sample just added is never older than itself.
    while (samples_.front().time < sample.time - kSpan) {
        samples_.pop_front();
    }
    ++revision_;
}

void TrendData::clear() {
    samples_.clear();
    ++revision_;
}

std::string TrendData::csv() const {
    std::string text = "UTC time,Seconds";
    for (const TrendSeriesInfo& info : kInfo) {
        text += core::format(",%.*s (%.*s)", static_cast<int>(info.name.size()), info.name.data(),
                             static_cast<int>(info.unit.size()), info.unit.data());
    }
    text += "\r\n";
    const core::Millis first = samples_.empty() ? 0 : samples_.front().time;
    for (const TrendSample& s : samples_) {
        text += utcText(s.wallMs);
        // Seconds are counted from the first retained sample, so the column starts at 0.000 and
        // shifts as old samples drop.
        text += core::format(",%.3f", static_cast<double>(s.time - first) / 1000.0);
        for (const double v : s.values) {
            text += std::isfinite(v) ? core::format(",%.2f", v) : std::string(",");
        }
        text += "\r\n";
    }
    return text;
}

} // namespace flc::service
