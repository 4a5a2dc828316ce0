// Touch-screen entry and the USB Box windows, as a user works them: real Application, offscreen.
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/Q7MainFormView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

// Each test starts its own program, with the touch-screen setting it needs, over a fresh settings
// folder that cleanup removes.
class BenchToolsViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

    void startProgram(bool touchScreen) {
        dir_ =
            fs::temp_directory_path() / ("flc-bench-tools-view-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock seed;
        seed.load(dir_);
        // Saved before the Application is built, so the program starts in this mode.
        seed.setU8(SettingsBlock::TouchScreenMode, touchScreen ? 1 : 0);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->start();
        // Waits, spinning the event loop, until the engine runs; the render then brings every view
        // in line with the start-up state.
        QVERIFY(QTest::qWaitFor([this] {
            return app_->context().engineState() == flc::app::AppContext::EngineState::Running;
        }));
        app_->renderAll();
    }

    // Looks up keypad buttons by object name; null if the keypad view has no such button.
    QPushButton* key(const char* name) {
        return app_->view("NumericKeypadForm")->findChild<QPushButton*>(QString::fromLatin1(name));
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void touchScreenSetPointEntryThroughTheKeypad() {
        startProgram(true);
        // The link is down here, so enable the edit as a working link would.
        auto& main = app_->context().windows.q7Main;
        main["SetPowerEdit"].enabled = true;
        // Rendering pushes the enabled flag into the widget, which must then accept the click.
        app_->renderAll();
        QLineEdit* edit = app_->operatorView()->edit("SetPowerEdit");
        QVERIFY(edit->isEnabled());
        // In touch-screen mode this click opens the numeric keypad; its Enter closes the keypad
        // and hands 42 to the edit.
        QTest::mouseClick(edit, Qt::LeftButton);
        app_->renderAll();
        auto* keypad = app_->view("NumericKeypadForm");
        QVERIFY(keypad->isVisible());
        QTest::mouseClick(key("KeyFourButton"), Qt::LeftButton);
        QTest::mouseClick(key("KeyTwoButton"), Qt::LeftButton);
        QTest::mouseClick(key("KeyEnterButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!keypad->isVisible());
        // Only the start of the text is checked, since the edit may hold more than the typed
        // digits; on failure the actual text is printed.
        QVERIFY2(main["SetPowerEdit"].text.rfind("42", 0) == 0, main["SetPowerEdit"].text.c_str());
        QVERIFY(edit->text().startsWith(QStringLiteral("42")));
    }

    void withoutTouchScreenNoKeypadOpens() {
        startProgram(false);
        app_->context().windows.q7Main["SetPowerEdit"].enabled = true;
        app_->renderAll();
        // Same click without touch-screen mode: the keypad stays hidden.
        QTest::mouseClick(app_->operatorView()->edit("SetPowerEdit"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!app_->view("NumericKeypadForm")->isVisible());
    }

    void usbIoWindowOpensFromTheCommunicationsWindow() {
        startProgram(false);
        auto& ctx = app_->context();
        // Only offered for the USB Box port type; arrange for it as a detected box would.
        ctx.windows.comms.show();
        ctx.windows.comms["UsbIOSpeedButton"].visible = true;
        app_->renderAll();
        auto* comms = app_->view("Q7CommsForm");
        // The speed button toggles the USB IO window: the first click shows it, the second hides
        // it.
        QTest::mouseClick(comms->findChild<QPushButton*>("UsbIOSpeedButton"), Qt::LeftButton);
        app_->renderAll();
        auto* usbIo = app_->view("UsbIoForm");
        QVERIFY(usbIo->isVisible());
        // Each named control must exist as a widget in the window; a missing one is reported by
        // its name.
        for (const char* name : {"UsbRequiredPowerTrackBar", "ActualPowerCGauge",
                                 "PulseEnableSpeedButton", "UsbPulseTriggerSpeedButton"}) {
            QVERIFY2(usbIo->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
        }
        QTest::mouseClick(comms->findChild<QPushButton*>("UsbIOSpeedButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!usbIo->isVisible());
    }
};

QTEST_MAIN(BenchToolsViewTest)
#include "BenchToolsViewTest.moc"
#include <string>
#include <unistd.h>
