#pragma once

#include "core/Clock.h"
#include "link/CommandEngine.h"
#include "link/LinkState.h"
#include "service/TrendData.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace flc::service {

/// The Trends window's core: records temperatures, set-point and read-back power, humidity and
/// dew point once a second for the last hour, knows the alarm and warning limits once the
/// laser's stored limits have been read, and exports the data as CSV. It reads the answers of
/// the polled commands after their own decoders, so it adds no traffic.
class Trends {
public:
    static constexpr core::Millis kSamplePeriod = 1000;

    struct Limits {
        std::optional<double> alarm;
        std::optional<double> warning;
    };

    /// `settingValues`: the laser's stored settings as read; `limitsKnown` says whether the
    /// limit settings among them have been read from the laser (or loaded from a file).
    Trends(state::Windows& windows, const link::LinkState& link,
           const std::array<std::int32_t, 100>& settingValues, std::function<bool()> limitsKnown);

    /// Call after every other decoder is registered: each tapped answer still reaches the
    /// decoder registered before.
    void tapDecoders(link::CommandEngine& engine);
    void create();
    /// Every engine tick: one sample per period while the laser answers; after a link loss the
    /// readings are unknown until answered again.
    void tick(core::Millis now);

    /// Alarm and warning limits of a series, in its unit; empty until the laser's limits are
    /// known, and for series without limits.
    [[nodiscard]] Limits limits(TrendSeries s) const;

    /// System information window's "Trends" button.
    void showClicked();
    void closeClicked();
    /// Writes the samples as CSV through a temporary file; the status line says how it went.
    bool exportCsv(const std::string& path);
    /// The view saved (or failed to save) the plot as an image.
    void plotExported(const std::string& path, bool ok);

    void decodeAnalogueChannel(std::span<const std::uint8_t> payload);
    void decodeHumidity(std::span<const std::uint8_t> payload);
    void decodePower(std::span<const std::uint8_t> payload);
    void decodeModeData(std::span<const std::uint8_t> payload);

    [[nodiscard]] const TrendData& data() const { return data_; }
    [[nodiscard]] double latest(TrendSeries s) const { return latest_[index(s)]; }

    /// Wall clock for the CSV's time column (milliseconds since 1970, UTC); the program sets it,
    /// without it the column stays empty.
    std::function<std::int64_t()> wallClock;

private:
    static constexpr std::size_t index(TrendSeries s) { return static_cast<std::size_t>(s); }
    void set(TrendSeries s, double v) { latest_[index(s)] = v; }
    void forget();

    state::Windows& windows_;
    const link::LinkState& link_;
    const std::array<std::int32_t, 100>& settings_;
    std::function<bool()> limitsKnown_;
    TrendData data_;
    std::array<double, kTrendSeriesCount> latest_{};
    std::optional<core::Millis> nextSample_;
};

} // namespace flc::service
