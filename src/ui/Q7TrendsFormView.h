#pragma once

#include "service/Trends.h"
#include "ui/WindowView.h"

#include <QString>

#include <array>
#include <cstdint>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace flc::ui {

/// The Trends window: three Qt Charts plots of the last hour (temperatures with their limits,
/// set-point against read-back power, humidity and dew point), scrolling with the newest
/// sample at the right edge.
class Q7TrendsFormView : public WindowView {
    Q_OBJECT
public:
    Q7TrendsFormView(state::WindowState& state, const service::Trends& trends,
                     QWidget* parent = nullptr);

    /// Redraws the plots when the window is visible and a sample has arrived since the last
    /// redraw; otherwise does nothing. The render timer calls it at display rate.
    void renderPlots();
    /// Writes the three plots as one PNG image.
    [[nodiscard]] bool savePng(const QString& path);
    /// Redraws done so far (tests).
    [[nodiscard]] std::uint64_t plotRedraws() const { return redraws_; }

private:
    /// The temperature series come first in TrendSeries.
    static constexpr std::size_t kTemperatures = 7;
    struct Plot {
        QChart* chart = nullptr;
        QValueAxis* time = nullptr;
        QValueAxis* left = nullptr;
        QValueAxis* right = nullptr; ///< dew point, on the humidity plot only
    };
    Plot makePlot(const char* name, QRect geometry, const QString& leftTitle);
    void redraw();
    void updateLimits();

    const service::Trends& trends_;
    QWidget* plots_ = nullptr;
    Plot temperature_;
    Plot power_;
    Plot humidity_;
    std::array<QLineSeries*, service::kTrendSeriesCount> series_{};
    /// Alarm and warning line of each temperature, shown once its limit is known.
    std::array<std::array<QLineSeries*, 2>, kTemperatures> limitLines_{};
    std::uint64_t revision_ = ~std::uint64_t{0};
    std::uint64_t redraws_ = 0;
};

} // namespace flc::ui
