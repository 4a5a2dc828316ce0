#pragma once

#include "core/Clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace flc::service {

/// The quantities the Trends window plots, in the order of the CSV columns.
enum class TrendSeries : std::size_t {
    EsmTemperature,
    PsuTemperature,
    AmbientTemperature,
    OsmTemperature,
    BackReflectionTemperature,
    BdoTemperature,
    WaterTemperature,
    SetPower,  ///< set-point held by the laser, % of rated power
    ReadPower, ///< measured average output power, % of rated power
    EsmHumidity,
    OsmHumidity,
    EsmDewPoint,
    OsmDewPoint,
};
inline constexpr std::size_t kTrendSeriesCount = 13;

struct TrendSeriesInfo {
    std::string_view name; ///< legend and CSV column
    std::string_view unit;
};
[[nodiscard]] const TrendSeriesInfo& trendSeriesInfo(TrendSeries s);

/// One reading of every series; NaN where a value is not known (not polled yet, out of range,
/// sensor missing).
struct TrendSample {
    core::Millis time = 0;   ///< engine time
    std::int64_t wallMs = 0; ///< milliseconds since 1970, UTC
    std::array<double, kTrendSeriesCount> values{};

    [[nodiscard]] double operator[](TrendSeries s) const {
        return values[static_cast<std::size_t>(s)];
    }
};

/// The last hour of samples, oldest first.
class TrendData {
public:
    static constexpr core::Millis kSpan = 3'600'000;

    /// Appends a sample and drops those more than kSpan older than it. A sample older than the
    /// newest (a clock that went back) is ignored.
    void add(const TrendSample& sample);
    void clear();

    [[nodiscard]] const std::deque<TrendSample>& samples() const { return samples_; }
    /// Changes with every added sample, so a view redraws only after new data.
    [[nodiscard]] std::uint64_t revision() const { return revision_; }

    /// Comma-separated text with a header row, CR LF line ends, "." decimal marks whatever the
    /// locale, and an empty field for an unknown value.
    [[nodiscard]] std::string csv() const;

private:
    std::deque<TrendSample> samples_;
    std::uint64_t revision_ = 0;
};

} // namespace flc::service
