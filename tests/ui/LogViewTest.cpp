// The event log window as a user works it: real Application, offscreen, records fed to the
// log's decoder as the laser would answer.
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/ShapeWidget.h"

#include "support/SeedSettings.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

// Each test starts its own Application with seeded Ethernet settings and no laser, then feeds log
// answers straight to the decoder.
class LogViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

    flc::app::AppContext& ctx() { return app_->context(); }

    void startProgram() {
        dir_ = fs::temp_directory_path() / ("flc-log-view-test-" + std::to_string(::getpid()));
        SettingsBlock seed = flc::test::seedEthernetSettings(dir_);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1); // nothing listens: the answers are fed by hand
        app_->start();
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx().engineState() == flc::app::AppContext::EngineState::Running; }));
    }

    /// One answer for entry `n` of `count`: reason, info and signal bits.
    void answer(std::uint32_t n, std::uint16_t count, std::uint8_t reason, std::uint16_t info,
                std::uint32_t bits) {
        // A 19-byte answer, zero apart from these: byte 0 the emit time, byte 8 the reason, byte 9
        // set to 1, byte 10 the low byte of info, bytes 12–15 the bits, and byte 16 the low byte
        // of count.
        std::vector<std::uint8_t> p(19, 0);
        // Only n up to 4 fits one byte; n = 3 gives 180 seconds, shown as "0:03:00".
        p[0] = static_cast<std::uint8_t>(n * 60); // emit time: n minutes
        p[8] = reason;
        p[9] = 1;
        p[10] = static_cast<std::uint8_t>(info);
        // The bits go in low byte first. For example, 1U << 7 puts 0x80 in byte 12 and zero in
        // bytes 13–15.
        for (int i = 0; i < 4; ++i) {
            p[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        p[16] = static_cast<std::uint8_t>(count);
        // The cursor is set before each decode, so each answer lands as entry n.
        ctx().eventLog.cursor = n;
        ctx().eventLog.decodeGetLogEntry(p);
    }

    // Returns null when there is no LogForm view or no child of that name and type.
    template <typename W> W* find(const char* name) {
        auto* v = app_->view("LogForm");
        return v == nullptr ? nullptr : v->findChild<W*>(QString::fromLatin1(name));
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void tableViewShowsRowsDetailsAndCopiesThem() {
        startProgram();
        // Version 66 gets the table, while oldFirmwareShowsTextLines uses 50 to get the text memo.
        ctx().laser.version.firmwareVersion = 66;
        ctx().laser.version.versionString = "Q7 500W";
        ctx().eventLog.startDownload();
        app_->renderAll();
        auto* view = app_->view("LogForm");
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->windowTitle(), QStringLiteral("Log Display"));
        auto* table = find<QTableView>("LogStringGrid");
        QVERIFY(table->isVisible());
        QVERIFY(!find<QPlainTextEdit>("LogMemo")->isVisible());
        QCOMPARE(table->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Reason"));

        // Three answers for a count of 3. Entry 1 has info 241, shown as "24.1 V", and entry 2 has
        // reason 18 with info 4, shown as "FAN 4".
        answer(1, 3, 0, 241, 0);
        answer(2, 3, 18, 4, 1U << 7);
        answer(3, 3, 14, 2, 1U);
        app_->renderAll();
        QCOMPARE(table->model()->rowCount(), 3);
        QCOMPARE(view->windowTitle(), QStringLiteral("Log Display - No Entries = 3"));
        QCOMPARE(table->model()->index(0, 5).data().toString(), QStringLiteral("24.1 V"));
        QCOMPARE(table->model()->index(1, 5).data().toString(), QStringLiteral("FAN 4"));
        QCOMPARE(table->model()->index(2, 2).data().toString(), QStringLiteral("0:03:00"));

        auto* box = find<QGroupBox>("LogDetailsGroupBox");
        QCOMPARE(box->title(), QStringLiteral("Log Entry 1 Sensor Status"));
        QCOMPARE(find<flc::ui::ShapeWidget>("PulseShape")->fill(), QColor(0, 255, 0));

        table->selectRow(2);
        // Table rows count from 0, while the selected entry counts from 1: row 2 is entry 3.
        QCOMPARE(ctx().eventLog.selectedRow, 3U);
        app_->renderAll();
        QCOMPARE(box->title(), QStringLiteral("Log Entry 3 Sensor Status"));
        QCOMPARE(find<flc::ui::ShapeWidget>("ModShape")->fill(), QColor(0, 255, 0));
        QCOMPARE(find<flc::ui::ShapeWidget>("PulseShape")->fill(), QColor(0, 255, 0));
        QCOMPARE(find<flc::ui::ShapeWidget>("XprShape")->fill(), QColor(128, 128, 128));

        QTest::mouseClick(find<QPushButton>("CopyToExcelButton"), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.startsWith(QStringLiteral("Serial Number:Q7 500W\r\nEntry\tOn Time\t")),
                 qPrintable(copied));
        // Five line breaks: the serial number line, the column header line and the three entries.
        QCOMPARE(copied.count(QStringLiteral("\r\n")), 5);
        QVERIFY(copied.contains(
            QStringLiteral("3\t0:00:00\t0:03:00\tMemory\tIdle\tEEPROM Checksum\t")));

        QTest::mouseClick(find<QPushButton>("CloseButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!view->isVisible());
    }

    void progressAndCancelWhileDownloading() {
        startProgram();
        ctx().laser.version.firmwareVersion = 66;
        ctx().eventLog.startDownload();
        // The count byte (16) is 200, and bytes 8 and 9 are 1; no cursor is set before this
        // decode.
        ctx().eventLog.decodeGetLogEntry(
            std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 200, 0, 0});
        app_->renderAll();
        auto* progress = find<QProgressBar>("LogProgressBar");
        auto* cancel = find<QPushButton>("CancelDownloadButton");
        // No event loop ran since the answer, so the missing link has not ended the download.
        QCOMPARE(progress->format(), QStringLiteral("Reading entry 2 of 200"));
        QCOMPARE(progress->value(), 0);
        QVERIFY(cancel->isEnabled());
        // The click ends the download at once, before any render or event loop.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!ctx().eventLog.downloading());
        app_->renderAll();
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(progress->format(), QStringLiteral("Download cancelled at entry 2 of 200"));
    }

    void oldFirmwareShowsTextLines() {
        startProgram();
        ctx().laser.version.firmwareVersion = 50;
        ctx().eventLog.startDownload();
        app_->renderAll();
        auto* view = app_->view("LogForm");
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // Reason 17 with info 9 shows up as the "Calibration - 9 " line.
        answer(1, 1, 17, 9, 0);
        app_->renderAll();
        auto* memo = find<QPlainTextEdit>("LogMemo");
        QVERIFY(memo->isVisible());
        QVERIFY(!find<QTableView>("LogStringGrid")->isVisible());
        QVERIFY(!find<QPushButton>("CopyToExcelButton")->isVisible());
        QVERIFY2(memo->toPlainText().contains(QStringLiteral("Calibration - 9 ")),
                 qPrintable(memo->toPlainText()));
    }
};

QTEST_MAIN(LogViewTest)
#include "LogViewTest.moc"
#include <string>
#include <unistd.h>
