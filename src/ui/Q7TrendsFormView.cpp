/*
 * Builds three Qt Charts plots inside one plots_ widget and keeps them in step with the samples of
 * service::Trends. Each TrendSeries gets one line on the plot that its place in the enum selects.
 * Each of the first kTemperatures series also gets a hidden alarm line and a hidden warning line.
 * renderPlots and savePng call redraw only when the data revision differs from the one last drawn.
 * redraw rebuilds every line from all samples, shows the known limits, narrows the time axis and
 * fits each value axis.
 */
#include "ui/Q7TrendsFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace flc::ui {

namespace {

using service::TrendSeries;

constexpr double kMinutes = 60.0; // the longest time axis: the last hour, newest at 0

QString seriesName(TrendSeries s) {
    const auto& info = service::trendSeriesInfo(s);
    return QString::fromUtf8(info.name.data(), static_cast<qsizetype>(info.name.size()));
}

/// Axis range over the finite values shown, with a margin; a fixed span when there are none.
/// Quantities that cannot go below zero keep their axis at zero or above.
void fitAxis(QValueAxis* axis, double low, double high, double emptyLow, double emptyHigh,
             bool positive = false) {
    // A Range that took no value still holds low = +infinity and high = -infinity, so this test
    // fails and the fixed span is used.
    if (!(low <= high)) {
        axis->setRange(emptyLow, emptyHigh);
        return;
    }
    // The margin is a tenth of the span but at least 1. Values 20 to 30 give 19 to 31, and a flat
    // 20 gives 19 to 21. With positive set, 0.5 to 2 gives 0 to 3.
    const double margin = std::max((high - low) * 0.1, 1.0);
    axis->setRange(positive ? std::max(0.0, low - margin) : low - margin, high + margin);
    axis->applyNiceNumbers();
}

/// The limit lines explain themselves by their dashes; the legend names the sensors.
void hideFromLegend(QChart* chart, QLineSeries* line) {
    for (QLegendMarker* marker : chart->legend()->markers(line)) {
        marker->setVisible(false);
    }
}

} // namespace

// plots_ must exist before the makePlot calls, which place their chart views in it. The humidity
// plot's right axis must exist before the series loop attaches the dew points to it.
Q7TrendsFormView::Q7TrendsFormView(state::WindowState& state, const service::Trends& trends,
                                   QWidget* parent)
    : WindowView(state, parent), trends_(trends) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setFont(pixelFont(11));
    if (state.caption.empty()) {
        state.caption = "Trends";
    }
    plots_ = placed<QWidget>(this, QRect(0, 0, 780, 604));
    temperature_ = makePlot("TemperatureChart", QRect(8, 8, 764, 260), "\u00B0C");
    power_ = makePlot("PowerChart", QRect(8, 272, 764, 160), "% rated");
    humidity_ = makePlot("HumidityChart", QRect(8, 436, 764, 164), "%RH");
    humidity_.right = new QValueAxis(humidity_.chart);
    humidity_.right->setTitleText(QStringLiteral("\u00B0C"));
    humidity_.right->setLabelFormat(QStringLiteral("%.0f"));
    humidity_.chart->addAxis(humidity_.right, Qt::AlignRight);

    // Relies on enum order: series up to WaterTemperature are temperatures, the next ones up to
    // ReadPower are powers, and the rest go on the humidity plot.
    const auto plotOf = [this](TrendSeries s) -> Plot& {
        if (s <= TrendSeries::WaterTemperature) {
            return temperature_;
        }
        return s <= TrendSeries::ReadPower ? power_ : humidity_;
    };
    // series_[i] holds the line of the TrendSeries whose value is i; redraw and updateLimits index
    // it the same way.
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const auto s = static_cast<TrendSeries>(i);
        Plot& plot = plotOf(s);
        auto* line = new QLineSeries(plot.chart);
        line->setName(seriesName(s));
        plot.chart->addSeries(line);
        line->attachAxis(plot.time);
        // Only the humidity plot has a right axis, so the dew point series must be among those
        // that plotOf sends there.
        const bool dewPoint = s == TrendSeries::EsmDewPoint || s == TrendSeries::OsmDewPoint;
        line->attachAxis(dewPoint ? plot.right : plot.left);
        series_[i] = line;
    }
    // Runs after the series loop because each pen copies the colour of the sensor line series_[t].
    for (std::size_t t = 0; t < kTemperatures; ++t) {
        for (std::size_t kind = 0; kind < 2; ++kind) {
            auto* line = new QLineSeries(temperature_.chart);
            // In the colour of its sensor: dashed for the alarm, dotted for the warning.
            QPen pen(series_[t]->color());
            pen.setStyle(kind == 0 ? Qt::DashLine : Qt::DotLine);
            line->setPen(pen);
            line->setName(seriesName(static_cast<TrendSeries>(t)) +
                          (kind == 0 ? QStringLiteral(" alarm") : QStringLiteral(" warning")));
            temperature_.chart->addSeries(line);
            line->attachAxis(temperature_.time);
            line->attachAxis(temperature_.left);
            line->setVisible(false);
            // Called after addSeries, since the legend has markers only for series the chart
            // holds.
            hideFromLegend(temperature_.chart, line);
            limitLines_[t][kind] = line;
        }
    }

    add(placed<QLabel>(this, QRect(8, 610, 430, 25), ""), "TrendsStatusPanel")
        ->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    add(placed<QPushButton>(this, QRect(446, 610, 100, 25), "Export CSV..."),
        "TrendsExportCsvButton");
    add(placed<QPushButton>(this, QRect(554, 610, 100, 25), "Export PNG..."),
        "TrendsExportPngButton");
    add(placed<QPushButton>(this, QRect(692, 610, 80, 25), "Close"), "TrendsCloseButton");
    state.width = 780;
    state.height = 643;
    finishCreation();
}

// The time axis starts at the full hour with a tick every 10 minutes, anchored at 0; redraw later
// narrows the range and changes the interval.
Q7TrendsFormView::Plot Q7TrendsFormView::makePlot(const char* name, QRect geometry,
                                                  const QString& leftTitle) {
    Plot plot;
    plot.chart = new QChart();
    plot.chart->setMargins(QMargins(4, 4, 4, 4));
    plot.chart->legend()->setAlignment(Qt::AlignRight);
    plot.chart->legend()->setFont(pixelFont(10));
    plot.time = new QValueAxis(plot.chart);
    plot.time->setRange(-kMinutes, 0.0);
    plot.time->setTickType(QValueAxis::TicksDynamic);
    plot.time->setTickAnchor(0.0);
    plot.time->setTickInterval(10.0);
    plot.time->setLabelFormat(QStringLiteral("%.0f"));
    plot.time->setTitleText(QStringLiteral("minutes"));
    plot.left = new QValueAxis(plot.chart);
    plot.left->setTitleText(leftTitle);
    plot.left->setLabelFormat(QStringLiteral("%.0f"));
    plot.chart->addAxis(plot.time, Qt::AlignBottom);
    plot.chart->addAxis(plot.left, Qt::AlignLeft);
    auto* view = add(placed<QChartView>(plots_, geometry, plot.chart), name);
    view->setRenderHint(QPainter::Antialiasing);
    return plot;
}

// Runs on each redraw, so a limit that appears or goes away shows or hides its line. Each shown
// line is a flat segment from -60 to 0 at the limit value.
void Q7TrendsFormView::updateLimits() {
    for (std::size_t t = 0; t < kTemperatures; ++t) {
        const service::Trends::Limits limits = trends_.limits(static_cast<TrendSeries>(t));
        const std::optional<double> values[2] = {limits.alarm, limits.warning};
        for (std::size_t kind = 0; kind < 2; ++kind) {
            QLineSeries* line = limitLines_[t][kind];
            // Only the limits of sensors that report: the others would crowd the plot.
            const bool shown = values[kind].has_value() && series_[t]->count() > 0;
            if (shown) {
                line->replace(QList<QPointF>{{-kMinutes, *values[kind]}, {0.0, *values[kind]}});
            }
            line->setVisible(shown);
            hideFromLegend(temperature_.chart, line); // showing a series shows its marker
        }
    }
}

// revision_ starts at the largest uint64 value, so any other data revision triggers the first
// redraw. While the window is hidden, samples pile up and are drawn in one pass once it is
// visible.
void Q7TrendsFormView::renderPlots() {
    if (isVisible() && trends_.data().revision() != revision_) {
        redraw();
    }
}

void Q7TrendsFormView::redraw() {
    // Sample times are taken as milliseconds, with the last sample as the newest: a sample 90,000
    // ms before it lands at x = -1.5 minutes.
    revision_ = trends_.data().revision();
    ++redraws_;
    const auto& samples = trends_.data().samples();
    const double newest = samples.empty() ? 0.0 : static_cast<double>(samples.back().time);
    constexpr double kNone = std::numeric_limits<double>::infinity();
    struct Range {
        double low = kNone;
        double high = -kNone;
        void take(double v) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    // Gathers the shown values per value axis, so one pass over the samples serves all four axes.
    std::array<Range, 4> ranges; // temperature, power, humidity, dew point
    const auto rangeOf = [](TrendSeries s) -> std::size_t {
        if (s <= TrendSeries::WaterTemperature) {
            return 0;
        }
        if (s <= TrendSeries::ReadPower) {
            return 1;
        }
        return s <= TrendSeries::OsmHumidity ? 2 : 3;
    };
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(samples.size()));
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const auto s = static_cast<TrendSeries>(i);
        points.clear();
        Range& range = ranges[rangeOf(s)];
        for (const service::TrendSample& sample : samples) {
            const double v = sample[s];
            // Non-finite values neither add a point nor stretch an axis.
            if (std::isfinite(v)) {
                points.append({(static_cast<double>(sample.time) - newest) / 60000.0, v});
                range.take(v);
            }
        }
        series_[i]->replace(points);
    }
    // Must follow the series update because updateLimits checks each sensor's point count. The
    // visible limits then join the temperature range, so their lines stay on screen.
    updateLimits();
    for (std::size_t t = 0; t < kTemperatures; ++t) {
        for (QLineSeries* line : limitLines_[t]) {
            if (line->isVisible()) {
                ranges[0].take(line->at(0).y());
            }
        }
    }
    // The plots fill from the right until they hold an hour, then scroll.
    const double oldest =
        samples.empty() ? 0.0 : (static_cast<double>(samples.front().time) - newest) / 60000.0;
    // The oldest sample is rounded down to a whole minute and held between -60 and -1. An oldest
    // sample at -2.3 gives -3 with 1-minute ticks, -25 gives 5-minute ticks, -75 gives -60 with
    // 10-minute ticks, and no samples give -1.
    const double left = std::max(-kMinutes, std::min(-1.0, std::floor(oldest)));
    const double tick = left >= -10.0 ? 1.0 : left >= -30.0 ? 5.0 : 10.0;
    for (Plot* plot : {&temperature_, &power_, &humidity_}) {
        plot->time->setRange(left, 0.0);
        plot->time->setTickInterval(tick);
    }
    // With no finite values, the axes fall back to 0 to 50, 0 to 100 and, for the dew point, -10
    // to 30; the power and humidity axes never go below zero.
    fitAxis(temperature_.left, ranges[0].low, ranges[0].high, 0.0, 50.0);
    fitAxis(power_.left, ranges[1].low, ranges[1].high, 0.0, 100.0, true);
    fitAxis(humidity_.left, ranges[2].low, ranges[2].high, 0.0, 100.0, true);
    fitAxis(humidity_.right, ranges[3].low, ranges[3].high, -10.0, 30.0);
}

// Unlike renderPlots, this redraws a stale plot even when the window is hidden, then returns
// whether saving the grabbed image succeeded.
bool Q7TrendsFormView::savePng(const QString& path) {
    if (trends_.data().revision() != revision_) {
        redraw();
    }
    return plots_->grab().save(path, "PNG");
}

} // namespace flc::ui
