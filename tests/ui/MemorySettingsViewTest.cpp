// The memory settings and performance options windows as a user works them: real Application,
// offscreen, no laser.
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include "support/SeedSettings.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

// Each test starts its own Application with seeded Ethernet settings and no laser.
class MemorySettingsViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

    flc::app::AppContext& ctx() { return app_->context(); }

    void startProgram() {
        dir_ = fs::temp_directory_path() /
               ("flc-memory-settings-view-test-" + std::to_string(::getpid()));
        SettingsBlock seed = flc::test::seedEthernetSettings(dir_);
        // A bias of 25 is shown as "2.5", i.e. in tenths.
        seed.setU16(SettingsBlock::PseBias, 25);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1);
        app_->start();
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx().engineState() == flc::app::AppContext::EngineState::Running; }));
        app_->renderAll();
    }

    template <typename W> W* find(const char* window, const char* name) {
        auto* v = app_->view(window);
        return v == nullptr ? nullptr : v->findChild<W*>(QString::fromLatin1(name));
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void memoryWindowEditsButtonsAndStatus() {
        startProgram();
        ctx().windows.settings.show();
        app_->renderAll();
        auto* view = app_->view("Q7SettingsForm");
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowTitle(), QStringLiteral("Laser Settings"));
        auto* esm = find<QLineEdit>("Q7SettingsForm", "MemoryESMAlarmEdit");
        QCOMPARE(esm->text(), QStringLiteral("??"));
        QVERIFY(!find<QPushButton>("Q7SettingsForm", "MemoryWriteButton")->isEnabled());
        QVERIFY(!find<QPushButton>("Q7SettingsForm", "MemoryFileSaveButton")->isEnabled());

        esm->clear();
        // After five keys the stored value is 1234; the fifth digit does not reach it.
        QTest::keyClicks(esm, "12345");
        QCOMPARE(ctx().configSettings.values[2], 1234);

        // The click starts the batch read and queues a GetSetting step at once, before any render.
        QTest::mouseClick(find<QPushButton>("Q7SettingsForm", "MemoryReadButton"), Qt::LeftButton);
        QVERIFY(ctx().memorySettings.batchReadRunning());
        QVERIFY(ctx().poll.stepPending(flc::link::Command::GetSetting));
        app_->renderAll();
        QCOMPARE(find<QLabel>("Q7SettingsForm", "MemoryStatusPanel")->text(),
                 QStringLiteral("Reading settings 1 of 17"));
        QVERIFY(!find<QPushButton>("Q7SettingsForm", "MemoryReadButton")->isEnabled());

        QTest::mouseClick(find<QPushButton>("Q7SettingsForm", "MemoryCancelButton"),
                          Qt::LeftButton);
        QVERIFY(!ctx().memorySettings.batchReadRunning());
        QVERIFY(!ctx().poll.stepPending(flc::link::Command::GetSetting));
        app_->renderAll();
        QVERIFY(find<QPushButton>("Q7SettingsForm", "MemoryReadButton")->isEnabled());

        QTest::mouseClick(find<QPushButton>("Q7SettingsForm", "SettingsFormCloseButton"),
                          Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!view->isVisible());
    }

    void performanceWindowSetsTheBias() {
        startProgram();
        ctx().windows.performance.show();
        app_->renderAll();
        auto* edit = find<QLineEdit>("Q7PerformanceForm", "SetBiasEdit");
        QCOMPARE(edit->text(), QStringLiteral("2.5"));
        edit->clear();
        QTest::keyClicks(edit, "0.7");
        QTest::mouseClick(find<QPushButton>("Q7PerformanceForm", "BiasLevelSetButton"),
                          Qt::LeftButton);
        // "0.7" ends up stored as 6 and shown as "0.6".
        QCOMPARE(ctx().settings.u16(SettingsBlock::PseBias), 6);
        QCOMPARE(ctx().linkState.pendingCommand, flc::link::code(flc::link::Command::PseBias));
        app_->renderAll();
        QCOMPARE(edit->text(), QStringLiteral("0.6"));
        QCOMPARE(find<QLabel>("Q7PerformanceForm", "ControlStatusPanel")->text(),
                 QStringLiteral("Tx"));
    }

    void systemInfoShowsTheNetworkMemoOnlyOverTheNxpVersion() {
        startProgram();
        ctx().windows.systemInfo.show();
        // A 249-byte answer, zero apart from bytes 2 and 3, which become the memo's text "V2".
        std::vector<std::uint8_t> answer(249, 0);
        answer[2] = 'V';
        answer[3] = '2';
        ctx().systemInfo.decodeNetworkInfo(answer);
        app_->renderAll();
        auto* memo = find<QPlainTextEdit>("Q7SystemInfoForm", "FirmwareVersionMemo");
        QVERIFY(!memo->isVisible());
        // Sends a buttonless mouse move at (2,2) in the widget's own coordinates; sendEvent
        // delivers it at once.
        const auto move = [](QWidget* w) {
            QMouseEvent event(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &event);
        };
        move(find<QLabel>("Q7SystemInfoForm", "NXPVersionPanel"));
        app_->renderAll();
        QVERIFY(memo->isVisible());
        QCOMPARE(memo->toPlainText(), QStringLiteral("V2"));
        // Moving over the window itself, off the panel, hides the memo again.
        move(app_->view("Q7SystemInfoForm"));
        app_->renderAll();
        QVERIFY(!memo->isVisible());
    }
};

QTEST_MAIN(MemorySettingsViewTest)
#include "MemorySettingsViewTest.moc"
#include <string>
#include <unistd.h>
