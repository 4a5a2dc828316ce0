// The Trends window: its plots follow the recorded samples only while it is shown, draw the
// known limits, export as PNG, and System Info opens it.
#include "service/Trends.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"
#include "ui/Application.h"
#include "ui/Q7TrendsFormView.h"

#include "support/SeedSettings.h"

#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

class TrendsViewTest : public QObject {
    Q_OBJECT

private:
    flc::state::Windows windows_;
    flc::link::LinkState link_;
    // This table of 100 values is given to Trends. The tests write limits into indexes 2, 8 and 3
    // in tenths of a degree.
    std::array<std::int32_t, 100> values_{};
    // Trends reads this flag through the lambda given in init, so setting it during a test changes
    // what the next sample does.
    bool limitsKnown_ = false;
    std::unique_ptr<flc::service::Trends> trends_;
    std::unique_ptr<flc::ui::Q7TrendsFormView> view_;
    flc::core::Millis now_ = 0;

    /// One second of the laser answering: an ESM temperature, then the sample.
    void second(std::uint8_t tenthsAbove20) {
        // With tenthsAbove20 = 4 the third byte is 204, and the test reads it back as 20.4
        // degrees.
        trends_->decodeAnalogueChannel(
            std::array<std::uint8_t, 4>{3, 1, static_cast<std::uint8_t>(200 + tenthsAbove20), 0});
        trends_->tick(now_);
        // Each call moves the clock on by one sample period, so the samples are one period apart.
        now_ += flc::service::Trends::kSamplePeriod;
    }

    // A series is found by the chart's object name and by the series name. When either is missing,
    // the result is nullptr.
    QLineSeries* series(const char* chart, const QString& name) {
        auto* v = view_->findChild<QChartView*>(chart);
        if (v == nullptr) {
            return nullptr;
        }
        for (QAbstractSeries* s : v->chart()->series()) {
            if (s->name() == name) {
                return qobject_cast<QLineSeries*>(s);
            }
        }
        return nullptr;
    }

private slots:
    void init() {
        link_.noComms = false;
        limitsKnown_ = false;
        values_.fill(0);
        now_ = 0;
        // Trends and its view are built anew for each test. windows_ is a member that all the
        // tests share and init does not reset it.
        trends_ = std::make_unique<flc::service::Trends>(windows_, link_, values_,
                                                         [this] { return limitsKnown_; });
        view_ = std::make_unique<flc::ui::Q7TrendsFormView>(windows_.trends, *trends_);
    }
    void cleanup() {
        // view_ was built over *trends_, so it is destroyed first.
        view_.reset();
        trends_.reset();
    }

    void redrawsOnlyWhenShownAndSomethingArrived() {
        for (std::uint8_t i = 0; i < 5; ++i) {
            second(i);
        }
        view_->renderPlots();
        // While the window is hidden, renderPlots does no redraw, and the series stay empty even
        // with five samples recorded.
        QCOMPARE(view_->plotRedraws(), 0U); // hidden: no work at all
        QLineSeries* esm = series("TemperatureChart", "ESM temperature");
        QVERIFY(esm != nullptr);
        QCOMPARE(esm->count(), 0);

        view_->show();
        view_->renderPlots();
        QCOMPARE(view_->plotRedraws(), 1U);
        QCOMPARE(esm->count(), 5);
        // Newest at the right edge, in minutes.
        QCOMPARE(esm->at(4), QPointF(0.0, 20.4));
        // The five samples at i = 0 to 4 are plotted in minutes back from the newest one. The
        // oldest is 4 seconds earlier, at -4/60, with 20.0. The newest is at 0, with 20.4.
        QCOMPARE(esm->at(0), QPointF(-4.0 / 60.0, 20.0));
        QLineSeries* psu = series("TemperatureChart", "PSU temperature");
        QVERIFY(psu != nullptr);
        QCOMPARE(psu->count(), 0); // never answered: nothing drawn

        view_->renderPlots();
        view_->renderPlots();
        // Two more renders with no new sample leave the redraw count at 1. The next second() call
        // makes it 2.
        QCOMPARE(view_->plotRedraws(), 1U); // nothing new since
        second(9);
        view_->renderPlots();
        QCOMPARE(view_->plotRedraws(), 2U);
        QCOMPARE(esm->count(), 6);
    }

    void limitLinesOnceKnownForSensorsThatReport() {
        second(0);
        values_[2] = 650; // ESM alarm, tenths of a degree
        values_[8] = 600; // ESM warning
        values_[3] = 700; // PSU alarm: no PSU readings, so no line
        view_->show();
        view_->renderPlots();
        QLineSeries* alarm = series("TemperatureChart", "ESM temperature alarm");
        QVERIFY(alarm != nullptr);
        // The alarm line exists but stays hidden while the limits are not yet known.
        QVERIFY(!alarm->isVisible());

        limitsKnown_ = true;
        second(1);
        view_->renderPlots();
        QVERIFY(alarm->isVisible());
        // The limit of 650 tenths is drawn at 65.0 degrees across the line's points, and the
        // warning of 600 is drawn at 60.0.
        QCOMPARE(alarm->at(0).y(), 65.0);
        QLineSeries* warning = series("TemperatureChart", "ESM temperature warning");
        QVERIFY(warning != nullptr && warning->isVisible());
        QCOMPARE(warning->at(1).y(), 60.0);
        QLineSeries* psuAlarm = series("TemperatureChart", "PSU temperature alarm");
        // The PSU limit of 700 is known, but the PSU temperature never reported, so its line stays
        // hidden.
        QVERIFY(psuAlarm != nullptr && !psuAlarm->isVisible());
    }

    void pngHoldsThePlots() {
        for (std::uint8_t i = 0; i < 30; ++i) {
            second(i);
        }
        view_->show();
        const fs::path file =
            fs::temp_directory_path() / ("flc-trends-view-" + std::to_string(::getpid()) + ".png");
        fs::remove(file);
        QVERIFY(view_->savePng(QString::fromStdString(file.string())));
        QImage image;
        QVERIFY(image.load(QString::fromStdString(file.string()), "PNG"));
        // The saved image is at least 700 by 500 pixels.
        QVERIFY(image.width() >= 700 && image.height() >= 500);
        fs::remove(file);
        // A path in a folder that does not exist makes savePng return false.
        QVERIFY(!view_->savePng(QStringLiteral("/nonexistent-folder/plot.png")));
    }

    void systemInfoOpensTheWindow() {
        const fs::path dir =
            fs::temp_directory_path() / ("flc-trends-view-test-" + std::to_string(::getpid()));
        flc::state::SettingsBlock seed = flc::test::seedEthernetSettings(dir);
        QVERIFY(seed.save() == flc::state::SettingsBlock::SaveResult::Saved);
        {
            flc::ui::Application app(dir);
            // The program runs against port 1 and is not waited on. The button only needs the
            // System Info view to exist.
            app.setLaserPort(1);
            app.start();
            auto* button = app.view("Q7SystemInfoForm")->findChild<QPushButton*>("TrendsButton");
            QVERIFY(button != nullptr);
            // click() is called directly on the button, not as a mouse event at a position.
            button->click();
            QVERIFY(app.context().windows.trends.visible);
            app.renderAll();
            QVERIFY(app.view("Q7TrendsForm")->isVisible());
            app.view("Q7TrendsForm")->findChild<QPushButton*>("TrendsCloseButton")->click();
            QVERIFY(!app.context().windows.trends.visible);
        }
        fs::remove_all(dir);
    }
};

QTEST_MAIN(TrendsViewTest)
#include "TrendsViewTest.moc"
#include <string>
#include <unistd.h>
