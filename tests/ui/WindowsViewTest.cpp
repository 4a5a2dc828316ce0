// The program's windows as a user sees them: built by the real Application, offscreen.
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/Q7MainFormView.h"
#include "ui/ShapeWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

// Each test builds its own Application on a scratch settings directory, and cleanup destroys it
// again, so no window or settings state carries over from one test slot to the next.
class WindowsViewTest : public QObject {
    Q_OBJECT

private:
    // Scratch directory named after the process id. It holds the settings file that startProgram
    // writes and that the Application is constructed with.
    fs::path dir_;
    // Owned here and reset in cleanup, before the scratch directory is removed.
    std::unique_ptr<flc::ui::Application> app_;

    flc::app::AppContext& ctx() { return app_->context(); }

    // Writes the settings file before the Application exists, so the program starts on port type 1
    // with the chosen language already in place. It then starts the Application, waits until the
    // engine reports Running, and renders every view once. Language 0 gives the English captions;
    // 1 gives those checked in chineseCaptionsFromTheFirstFrame.
    void startProgram(int language = 0) {
        dir_ = fs::temp_directory_path() / ("flc-view-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock seed;
        // The load result is not checked because the directory was just emptied. Only the three
        // fields set below are relied on.
        seed.load(dir_);
        seed.setI32(SettingsBlock::CurrentLanguage, language);
        seed.setI32(SettingsBlock::PortType, 1);
        // An address nobody answers on: the program must show the link-down presentation.
        seed.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1); // nothing listens on port 1
        app_->start();
        // qWaitFor keeps the event loop running until the context reaches Running or the default
        // timeout passes. The unit tests show that Running needs every tracked window created and
        // then two timer ticks.
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx().engineState() == flc::app::AppContext::EngineState::Running; }));
        // Lets queued events run for a moment before the first render.
        QTest::qWait(100);
        app_->renderAll();
    }

    // Looks up a child widget by object name inside one named view. It returns null if either the
    // view or the widget is missing, and the tests dereference the result directly.
    template <typename W> W* find(const char* window, const char* name) {
        auto* v = app_->view(window);
        return v == nullptr ? nullptr : v->findChild<W*>(QString::fromLatin1(name));
    }

private slots:
    // Runs after every test slot, including failed ones.
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    // Checks the model-to-view mapping both ways. Every window state has a view whose object name
    // matches, and every control named in the four listed forms' state has a widget of that name.
    void everyWindowExistsAndEveryStateControlHasAWidget() {
        startProgram();
        for (const auto& state : ctx().windows.all()) {
            auto* view = app_->view(state.name);
            QVERIFY2(view != nullptr, state.name.c_str());
            QCOMPARE(view->objectName().toStdString(), state.name);
            QVERIFY(state.created);
        }
        for (const char* window : {"Q7MainForm", "Q7CommsForm", "Q7ErrorForm", "Q7AlarmHelpForm"}) {
            auto* view = app_->view(window);
            for (const auto& [name, control] : view->state().controls) {
                QVERIFY2(view->findChild<QWidget*>(QString::fromStdString(name)) != nullptr,
                         (std::string(window) + "." + name).c_str());
            }
        }
    }

    void operatorWindowShowsTheLinkDownPresentation() {
        startProgram();
        auto* main = app_->operatorView();
        QVERIFY(main->isVisible());
        // The same 840x540 operator size that the unit tests use when centring windows.
        QCOMPARE(main->size(), QSize(840, 540));
        QCOMPARE(main->windowTitle(), QStringLiteral("Q7 Control GUI v5.0"));
        auto* banner = find<QLabel>("Q7MainForm", "GetStatusPanel");
        QCOMPARE(banner->text(), QStringLiteral("NO COMMS"));
        QCOMPARE(banner->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        for (const char* name : {"SourcePanel", "LoopTypePanel", "SetPowerPanel", "WattsPanel"}) {
            QCOMPARE(find<QLabel>("Q7MainForm", name)->text(), QStringLiteral("???"));
        }
        QCOMPARE(find<QLabel>("Q7MainForm", "MaxPowerLabel")->text(), QStringLiteral("???W"));
        QVERIFY(!find<QWidget>("Q7MainForm", "EmittingImage")->isVisible());
        QCOMPARE(find<flc::ui::ShapeWidget>("Q7MainForm", "TargetLaserShape")->fill(),
                 QColor(128, 128, 128));
        // Only Comms and the language buttons work while the link is down.
        for (const char* name : {"SetPowerButton", "ClearAlarmsButton", "SupervisorButton",
                                 "EngineeringButton", "ViewLogsButton", "SystemInfoButton",
                                 "AccessLevelButton", "PerformanceOptionsButton"}) {
            QVERIFY2(!main->button(name)->isEnabled(), name);
        }
        for (const char* name : {"CommsButton", "LangButton1", "LangButton2"}) {
            QVERIFY2(main->button(name)->isEnabled(), name);
        }
    }

    void commsButtonOpensTheCommunicationsWindow() {
        startProgram();
        auto* comms = app_->view("Q7CommsForm");
        QVERIFY(!comms->isVisible());
        // A real mouse click goes through Qt's signal path, not a direct call into the model.
        // renderAll is then needed before the widgets show the result.
        QTest::mouseClick(app_->operatorView()->button("CommsButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(comms->isVisible());
        QCOMPARE(comms->size(), QSize(424, 395));
        // Ethernet arrangement: the address group shown, the serial controls hidden.
        QVERIFY(find<QWidget>("Q7CommsForm", "EthernetGroupBox")->isVisible());
        QVERIFY(!find<QWidget>("Q7CommsForm", "PortNoComboBox")->isVisible());
        // The stored 0x0100007F shows as 127 in the first box and 1 in the fourth, so the first
        // box holds the lowest byte.
        QCOMPARE(find<QLineEdit>("Q7CommsForm", "CommsIpAddressEdit1")->text(),
                 QStringLiteral("127"));
        QCOMPARE(find<QLineEdit>("Q7CommsForm", "CommsIpAddressEdit4")->text(),
                 QStringLiteral("1"));
        QCOMPARE(find<flc::ui::ShapeWidget>("Q7CommsForm", "EnetStatusShape")->fill(),
                 QColor(255, 0, 0));
        QVERIFY(!find<QLabel>("Q7CommsForm", "NoPacketsLabel")->isVisible());
    }

    void typingAnAddressAndPressingEnterRetargetsTheLink() {
        startProgram();
        QTest::mouseClick(app_->operatorView()->button("CommsButton"), Qt::LeftButton);
        app_->renderAll();
        auto* edit = find<QLineEdit>("Q7CommsForm", "CommsIpAddressEdit1");
        edit->setFocus();
        edit->selectAll();
        // selectAll first, so the typed "10" replaces the first octet instead of being appended to
        // 127.
        QTest::keyClicks(edit, "10");
        QTest::keyClick(edit, Qt::Key_Return);
        // The setting changes as soon as Enter is handled: the low byte goes from 0x7F to 0x0A,
        // which gives 0x0100000A. The link's target follows asynchronously, hence the wait of up
        // to 3000 ms for 10.0.0.1.
        QCOMPARE(ctx().settings.u32(SettingsBlock::LaserIpAddress), 0x0100000AU);
        QVERIFY(
            QTest::qWaitFor([this] { return ctx().ethernet.targetAddress() == "10.0.0.1"; }, 3000));
    }

    // Writes the Tx grid straight into the model, without any traffic. It then checks that
    // rendering copies both the row count and the cell text, trailing space included.
    void trafficGridsShowTheBytesOfTheLastExchange() {
        startProgram();
        auto& comms = ctx().windows.comms;
        auto& tx = comms["TxStringGrid"];
        tx.rowCount = 2;
        tx.setCell(0, 0, "1");
        tx.setCell(1, 0, "0x1B ");
        tx.setCell(0, 1, "2");
        tx.setCell(1, 1, "0x01 ");
        comms.show();
        app_->renderAll();
        auto* grid = find<QTableWidget>("Q7CommsForm", "TxStringGrid");
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("0x01 "));
    }

    // Starting with language 1 must give translated captions on the very first render, not only
    // after a click.
    void chineseCaptionsFromTheFirstFrame() {
        startProgram(1);
        auto* main = app_->operatorView();
        const QString caption = main->windowTitle();
        QVERIFY(!caption.isEmpty());
        QVERIFY2(caption != QStringLiteral("Q7 Control GUI v5.0"), qPrintable(caption));
        QCOMPARE(find<QLabel>("Q7MainForm", "GetStatusPanel")->text(),
                 QString::fromUtf8(flc::state::lookupMessage(8, 1).data()));
        // And back to English with the flag.
        QTest::mouseClick(main->button("LangButton1"), Qt::LeftButton);
        app_->renderAll();
        QCOMPARE(main->windowTitle(), QStringLiteral("Q7 Control GUI v5.0"));
        QCOMPARE(main->button("CommsButton")->text(), QStringLiteral("Comms"));
    }

    // A setting changed after start must reach the file when the operator window closes. The
    // Application must also emit closed exactly once. The seeded port type is checked too, so the
    // file is not left at defaults.
    void closingTheOperatorWindowSavesTheSettings() {
        startProgram();
        ctx().settings.setI32(SettingsBlock::SerialPortNumber, 7);
        QSignalSpy closed(app_.get(), &flc::ui::Application::closed);
        app_->operatorView()->close();
        QCOMPARE(closed.count(), 1);
        SettingsBlock saved;
        QVERIFY(saved.load(dir_) == SettingsBlock::LoadResult::Loaded);
        QCOMPARE(saved.i32(SettingsBlock::SerialPortNumber), 7);
        QCOMPARE(saved.i32(SettingsBlock::PortType), 1);
    }
};

QTEST_MAIN(WindowsViewTest)
#include "WindowsViewTest.moc"
#include <string>
#include <unistd.h>
