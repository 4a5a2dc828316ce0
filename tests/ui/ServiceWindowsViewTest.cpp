// The engineering and supervisor windows as a user works them: real Application, offscreen.
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/Q7MainFormView.h"
#include "ui/ShapeWidget.h"

#include "support/SeedSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

class ServiceWindowsViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

    flc::app::AppContext& ctx() { return app_->context(); }

    void startProgram() {
        dir_ = fs::temp_directory_path() /
               ("flc-service-windows-view-test-" + std::to_string(::getpid()));
        SettingsBlock seed = flc::test::seedEthernetSettings(dir_);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1); // nothing listens: the windows are worked without a laser
        app_->start();
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx().engineState() == flc::app::AppContext::EngineState::Running; }));
        // One render after the engine runs makes the views match the state before any test looks
        // at a widget.
        app_->renderAll();
    }

    // This gives nullptr when the window or the named child does not exist, so the comparisons
    // fail instead of dereferencing a missing view.
    template <typename W> W* find(const char* window, const char* name) {
        auto* v = app_->view(window);
        return v == nullptr ? nullptr : v->findChild<W*>(QString::fromLatin1(name));
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void engineeringWindowControlsReachTheirActions() {
        startProgram();
        auto& eng = ctx().windows.engineering;
        // The window is shown through its state, and it appears on screen only after the next
        // renderAll.
        eng.show();
        app_->renderAll();
        auto* view = app_->view("Q7EngineeringForm");
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowTitle(), QStringLiteral("Engineering"));
        QCOMPARE(find<QLabel>("Q7EngineeringForm", "ExtSetpointValue")->text(),
                 QStringLiteral("--"));
        QCOMPARE(find<QComboBox>("Q7EngineeringForm", "I2CSetComboBox")->count(), 10);

        auto* address = find<QLineEdit>("Q7EngineeringForm", "I2CGetAddressEdit");
        // The keys are sent straight to the edit widget, and the check below shows that its text
        // is copied back into the window state under the same name.
        QTest::keyClicks(address, "0x1F");
        QCOMPARE(eng["I2CGetAddressEdit"].text, "0x1F");
        QTest::mouseClick(find<QPushButton>("Q7EngineeringForm", "I2CGetButton"), Qt::LeftButton);
        // The click does not send at once: it leaves I2cRead as the pending command of the link
        // state, and the status panel keeps its dashes.
        QCOMPARE(ctx().linkState.pendingCommand, flc::link::code(flc::link::Command::I2cRead));
        app_->renderAll();
        QCOMPARE(find<QLabel>("Q7EngineeringForm", "I2CandSetStatusPanel")->text(),
                 QStringLiteral("------"));

        // A "Fix" device takes no value: its edit goes.
        emit find<QComboBox>("Q7EngineeringForm", "I2CSetComboBox")->activated(3);
        app_->renderAll();
        QVERIFY(!find<QLineEdit>("Q7EngineeringForm", "I2CSetValueEdit")->isVisible());
        // The chosen device is saved in the settings block as well as in the window state.
        QCOMPARE(ctx().settings.i32(SettingsBlock::EngI2cSetIndex), 3);

        // These eight bytes are decoded as the digital I/O answer. The checks below expect set
        // bits to be drawn green (0, 255, 0) and clear bits to be drawn grey (128, 128, 128).
        ctx().engineeringIo.decodeDigitalIo(
            std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0, 0, 0x80});
        app_->renderAll();
        QCOMPARE(find<flc::ui::ShapeWidget>("Q7EngineeringForm", "GetIOInByte0Bit0Shape")->fill(),
                 QColor(0, 255, 0));
        QCOMPARE(find<flc::ui::ShapeWidget>("Q7EngineeringForm", "GetIOOutByte3Bit7Shape")->fill(),
                 QColor(0, 255, 0));
        QCOMPARE(find<flc::ui::ShapeWidget>("Q7EngineeringForm", "GetIOInByte0Bit1Shape")->fill(),
                 QColor(128, 128, 128));

        QTest::mouseClick(find<QPushButton>("Q7EngineeringForm", "SettingsButton"), Qt::LeftButton);
        QVERIFY(ctx().windows.settings.visible);
        QTest::mouseClick(find<QPushButton>("Q7EngineeringForm", "EngineeringFormCloseButton"),
                          Qt::LeftButton);
        QVERIFY(!eng.visible);
    }

    void supervisorWindowControlsReachTheirActions() {
        startProgram();
        std::vector<std::pair<int, std::int32_t>> sets;
        int reverts = 0;
        // The hooks take the place of the real service actions, so the test records each
        // setSetting and each revert instead of sending anything to a laser.
        ctx().serviceHooks.setSetting = [&](int index, std::int32_t value) {
            sets.emplace_back(index, value);
        };
        ctx().serviceHooks.revertToOperator = [&] { ++reverts; };
        auto& sup = ctx().windows.supervisor;

        // As with a Supervisor logged in over a working link.
        ctx().windows.q7Main["SupervisorButton"].enabled = true;
        app_->renderAll();
        QTest::mouseClick(app_->operatorView()->button("SupervisorButton"), Qt::LeftButton);
        QVERIFY(sup.visible);
        app_->renderAll();
        auto* view = app_->view("Q7SupervisorForm");
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowTitle(), QStringLiteral("Supervisor Controls"));
        QCOMPARE(find<QLabel>("Q7SupervisorForm", "SuperGetSettingValuePanelLarge")->text(),
                 QStringLiteral("---"));
        QCOMPARE(find<QComboBox>("Q7SupervisorForm", "MaintenanceComboBox")->itemText(3),
                 QStringLiteral("Set UART Baud Rate"));

        QTest::mouseClick(find<QPushButton>("Q7SupervisorForm", "CalibrateButton"), Qt::LeftButton);
        QCOMPARE(ctx().linkState.pendingCommand, flc::link::code(flc::link::Command::Calibrate));
        QCOMPARE(sup["CalibratePanel"].text, "------");

        // Choice 6 swaps the value edit for the Flash Ethernet button. Choice 7 below shows the
        // check box instead.
        emit find<QComboBox>("Q7SupervisorForm", "SuperSetSettingComboBox")->activated(6);
        app_->renderAll();
        QVERIFY(find<QPushButton>("Q7SupervisorForm", "FlashEthernetButton")->isVisible());
        QVERIFY(!find<QLineEdit>("Q7SupervisorForm", "SuperSetSettingEdit1")->isVisible());

        emit find<QComboBox>("Q7SupervisorForm", "SuperSetSettingComboBox")->activated(7);
        app_->renderAll();
        auto* box = find<QCheckBox>("Q7SupervisorForm", "SetRalIdleAutoOnCheckBox");
        QVERIFY(box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(sup["SetRalIdleAutoOnCheckBox"].down);
        QTest::mouseClick(find<QPushButton>("Q7SupervisorForm", "SupervisorSetSettingButton"),
                          Qt::LeftButton);
        QCOMPARE(sets.size(), std::size_t{1});
        // One tick of the check box and one click of Set give exactly one setSetting call, with
        // these index and value numbers.
        QCOMPARE(sets[0], std::make_pair(30, 1 << 5));

        // The language is switched through the context, and after a render the captions of this
        // window are in the new language.
        ctx().languageClicked(1);
        app_->renderAll();
        QCOMPARE(find<QPushButton>("Q7SupervisorForm", "CalibrateButton")->text(),
                 QStringLiteral("校准"));

        QTest::mouseClick(find<QPushButton>("Q7SupervisorForm", "BacktoOperatorSpeedButton"),
                          Qt::LeftButton);
        // Going back to the operator calls the revert hook once and also hides the supervisor
        // window.
        QCOMPARE(reverts, 1);
        QVERIFY(!sup.visible);
    }
};

QTEST_MAIN(ServiceWindowsViewTest)
#include "ServiceWindowsViewTest.moc"
#include <string>
#include <unistd.h>
