// The access level and master passcode windows as a user works them: real Application,
// offscreen, no laser (the link is marked up by hand where a window needs it).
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

// Each test starts its own program over a fresh settings folder and drives it by clicks and keys;
// cleanup removes both, so nothing carries over between tests.
class AccessViewsTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

    void startProgram(bool touchScreen = false) {
        // The process id keeps parallel runs apart; anything left by an earlier run with the same
        // id is wiped first.
        dir_ = fs::temp_directory_path() / ("flc-access-views-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The settings file is saved before the Application exists, so the program starts in the
        // chosen touch-screen mode.
        SettingsBlock seed;
        seed.load(dir_);
        seed.setU8(SettingsBlock::TouchScreenMode, touchScreen ? 1 : 0);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->start();
        // The wait spins the event loop until the engine reports Running, failing after the
        // default timeout.
        QVERIFY(QTest::qWaitFor([this] {
            return app_->context().engineState() == flc::app::AppContext::EngineState::Running;
        }));
        // As after a first answer: the comms refresh would close the window without a link.
        app_->context().linkState.noComms = false;
        // The button must be enabled in state and rendered, or the click in openAccessWindow would
        // land on a disabled widget.
        app_->context().windows.q7Main["AccessLevelButton"].enabled = true;
        app_->renderAll();
    }

    flc::ui::WindowView* accessView() { return app_->view("Q7AccessLevelForm"); }
    template <typename W> W* in(const char* window, const char* name) {
        return app_->view(window)->findChild<W*>(QString::fromLatin1(name));
    }

    void openAccessWindow() {
        // A click only changes the program's state; the window is visible once renderAll brings
        // the views in line with it.
        QTest::mouseClick(app_->operatorView()->button("AccessLevelButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(accessView()->isVisible());
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void typedPasscodeIsSubmittedByButtonOrEnter() {
        startProgram();
        openAccessWindow();
        auto& ctx = app_->context();
        QVERIFY(ctx.pollInputs.accessLevelWindowVisible);
        auto* edit = in<QLineEdit>("Q7AccessLevelForm", "SetAccessEdit");
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(in<QLabel>("Q7AccessLevelForm", "AccessResultPanel")->text(),
                 QStringLiteral("Awaiting Input"));

        QTest::keyClicks(edit, QStringLiteral("ab"));
        // Typing alone, with no render, already mirrors the edit's text into the window state.
        QCOMPARE(ctx.windows.accessLevel["SetAccessEdit"].text, std::string("ab"));
        QTest::mouseClick(in<QPushButton>("Q7AccessLevelForm", "SetAccessButton"), Qt::LeftButton);
        QCOMPARE(int{ctx.linkState.pendingCommand}, 9);
        app_->renderAll();
        // After submission the edit is emptied, and once rendered the result panel reads Tx.
        QCOMPARE(edit->text(), QString());
        QCOMPARE(in<QLabel>("Q7AccessLevelForm", "AccessResultPanel")->text(),
                 QStringLiteral("Tx"));

        // Cleared so the next check proves Return sets the command again, rather than seeing the
        // button's leftover value.
        ctx.linkState.pendingCommand = 0;
        QTest::keyClicks(edit, QStringLiteral("1357"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(int{ctx.linkState.pendingCommand}, 9);

        // Closing the view itself, not a state change, must clear both the window's visibility and
        // the poll input.
        accessView()->close();
        QVERIFY(!ctx.windows.accessLevel.visible);
        QVERIFY(!ctx.pollInputs.accessLevelWindowVisible);
    }

    void touchScreenPasscodeThroughTheKeypad() {
        startProgram(true);
        openAccessWindow();
        // In touch-screen mode a click on the edit opens the alphanumeric keypad; its Enter closes
        // it, and the pressed 7 and Q arrive as 7q.
        QTest::mouseClick(in<QLineEdit>("Q7AccessLevelForm", "SetAccessEdit"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(app_->view("AlphaNumericForm")->isVisible());
        QTest::mouseClick(in<QPushButton>("AlphaNumericForm", "Button7"), Qt::LeftButton);
        QTest::mouseClick(in<QPushButton>("AlphaNumericForm", "ButtonQ"), Qt::LeftButton);
        QTest::mouseClick(in<QPushButton>("AlphaNumericForm", "EnterButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!app_->view("AlphaNumericForm")->isVisible());
        QCOMPARE(in<QLineEdit>("Q7AccessLevelForm", "SetAccessEdit")->text(), QStringLiteral("7q"));
    }

    void masterWindowShowsAPasscodeOnlyWhileItsViewButtonIsDown() {
        startProgram();
        auto& ctx = app_->context();
        ctx.masterPasscodes.decodePasscodes(std::vector<std::uint8_t>{
            0, '1', '3', '5', '7', '2', '4', '6', '8', '9', '7', '5', '3'});
        ctx.windows.masterPasscodeDisplay.show();
        app_->renderAll();
        const char* window = "Q7MasterPasscodeDisplayForm";
        auto* panel = in<QLabel>(window, "PasscodeServicePanel");
        auto* view = in<QPushButton>(window, "PassCodeDisplaySpeedButton2");
        QCOMPARE(panel->text(), QStringLiteral("XXXX"));
        // The view button toggles: the first click shows the service passcode as 2468 while the
        // supervisor one stays masked, and the second masks it again.
        QTest::mouseClick(view, Qt::LeftButton);
        app_->renderAll();
        QCOMPARE(panel->text(), QStringLiteral("2468"));
        QCOMPARE(in<QLabel>(window, "PasscodeSupervisorPanel")->text(), QStringLiteral("XXXX"));
        QTest::mouseClick(view, Qt::LeftButton);
        app_->renderAll();
        QCOMPARE(panel->text(), QStringLiteral("XXXX"));

        QTest::mouseClick(in<QPushButton>(window, "SetFactoryButton"), Qt::LeftButton);
        QCOMPARE(int{ctx.linkState.pendingCommand}, 9);

        // Switching to language index 1 changes the window title and button texts on the next
        // render.
        ctx.languageClicked(1);
        app_->renderAll();
        QCOMPARE(app_->view(window)->windowTitle(), QStringLiteral("查看所有密码"));
        QCOMPARE(in<QPushButton>(window, "SetFactoryButton")->text(), QStringLiteral("登录"));
        // Close takes effect on the window state at once, without a render.
        QTest::mouseClick(in<QPushButton>(window, "CloseButton"), Qt::LeftButton);
        QVERIFY(!ctx.windows.masterPasscodeDisplay.visible);
    }
};

QTEST_MAIN(AccessViewsTest)
#include "AccessViewsTest.moc"
#include <string>
#include <unistd.h>
