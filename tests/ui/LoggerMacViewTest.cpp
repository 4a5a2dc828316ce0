// The logging options, MAC allocation and message windows as a user works them: the real
// Application, offscreen, with the engine's ticks run by hand.
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include "support/SeedSettings.h"

#include <QCheckBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

// Ticks are driven by hand through now_, rather than by the engine's timer.
class LoggerMacViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;
    // A fake clock. QtTest runs every test function on this one object, so it keeps counting up
    // from test to test.
    flc::core::Millis now_ = 0;

    flc::app::AppContext& ctx() { return app_->context(); }

    // The log folder is written into the seeded settings before the Application reads them.
    void startProgram(const fs::path& logFolder) {
        dir_ =
            fs::temp_directory_path() / ("flc-logger-mac-view-test-" + std::to_string(::getpid()));
        SettingsBlock seed = flc::test::seedEthernetSettings(dir_);
        seed.setText(SettingsBlock::LoggingFolder, 303, logFolder.string());
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1); // nothing listens: the windows are worked without a laser
        app_->start();
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx().engineState() == flc::app::AppContext::EngineState::Running; }));
    }

    /// The logger and MAC allocation ticks as the engine runs them, then a render.
    void tick(int n = 1) {
        // Each step advances 16 ms and ticks the logger before MAC allocation; one render follows
        // all the steps.
        for (int i = 0; i < n; ++i) {
            now_ += 16;
            ctx().logger.tick(now_);
            ctx().macAllocation.tick(now_);
        }
        app_->renderAll();
    }

    template <typename W> W* find(const char* window, const char* name) {
        auto* v = app_->view(window);
        return v == nullptr ? nullptr : v->findChild<W*>(QString::fromLatin1(name));
    }

    // Read in binary mode so the "\r\n" line ends survive for the comparisons.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void loggingWindowChoosesAFolderAndLogsUntilTheProgramCloses() {
        const fs::path logs =
            fs::temp_directory_path() / ("flc-logger-view-logs-" + std::to_string(::getpid()));
        fs::remove_all(logs);
        // The "other" subfolder gives the tree a second folder to pick.
        fs::create_directories(logs / "other");
        startProgram(logs);
        // The link is marked as up with a nonzero status poll count before the first tick.
        ctx().linkState.noComms = false;
        ctx().linkState.statusPollCount = 5;
        tick();
        ctx().supervisor.setupLoggingClicked();
        tick();
        auto* view = app_->view("LoggerForm");
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowTitle(), QStringLiteral("Unit Logging Options"));
        QCOMPARE(view->height(), 200);
        QCOMPARE(find<QLabel>("LoggerForm", "StatusPanel")->text(),
                 QStringLiteral("Logging disabled"));

        find<QCheckBox>("LoggerForm", "LogTemperaturesCheckBox")->click();
        tick();
        auto* interval = find<QLineEdit>("LoggerForm", "LogTemperatureIntervalEdit");
        QVERIFY(interval->isVisible());
        interval->clear();
        QTest::keyClicks(interval, "3");
        QTest::keyClick(interval, Qt::Key_Return);
        tick();
        // The typed 3 ends up as 5, both in the edit and in the settings.
        QCOMPARE(interval->text(), QStringLiteral("5"));
        QCOMPARE(ctx().settings.i32(SettingsBlock::LogTemperatureInterval), 5);

        QTest::mouseClick(find<QPushButton>("LoggerForm", "EnableSpeedButton"), Qt::LeftButton);
        tick();
        QCOMPARE(find<QLabel>("LoggerForm", "StatusPanel")->text(),
                 QStringLiteral("Logging data to file"));
        QVERIFY(find<QPushButton>("LoggerForm", "EnableSpeedButton")->isChecked());
        const fs::path file = ctx().logger.filePath();
        // Logging writes into the chosen folder; the path is kept so the file can be read after
        // closing.
        QCOMPARE(file.parent_path(), logs);

        // Another folder from the tree: logging stops, the open file stays.
        QTest::mouseClick(find<QPushButton>("LoggerForm", "FolderButton"), Qt::LeftButton);
        tick();
        auto* tree = find<QTreeView>("LoggerForm", "DirectoryListBox");
        QVERIFY(tree->isVisible());
        // The window grows from 200 to 420 px high while the folder tree is shown.
        QCOMPARE(view->height(), 420);
        auto* model = qobject_cast<QFileSystemModel*>(tree->model());
        // The clicked signal is emitted with the folder's model index, rather than clicking a row
        // on screen.
        emit tree->clicked(model->index(QString::fromStdString((logs / "other").string())));
        // The chosen folder is saved on the tree click, before the second FolderButton press.
        QCOMPARE(ctx().settings.text(SettingsBlock::LoggingFolder, 303), (logs / "other").string());
        QTest::mouseClick(find<QPushButton>("LoggerForm", "FolderButton"), Qt::LeftButton);
        tick();
        QCOMPARE(find<QLabel>("LoggerForm", "StatusPanel")->text(),
                 QStringLiteral("Folder Changed - logging disabled"));
        QVERIFY(!tree->isVisible());

        // The file is read straight after the close request; it must hold the creation line and
        // end with the closing line.
        app_->requestClose();
        const std::string text = read(file);
        QVERIFY2(text.rfind("File, Created\r\n") != std::string::npos, text.c_str());
        const std::string closing = " = File, Closed - GUI Closed\r\n";
        QVERIFY2(text.size() > closing.size() &&
                     text.compare(text.size() - closing.size(), closing.size(), closing) == 0,
                 text.c_str());
        fs::remove_all(logs);
    }

    void macWindowShowsTheChecksAndCloses() {
        startProgram(dir_);
        ctx().windows.engineering.show();
        // The button is enabled in the window's state and rendered, so the click reaches a working
        // button.
        ctx().windows.engineering["SetMacAddressButton"].enabled = true;
        app_->renderAll();
        QTest::mouseClick(find<QPushButton>("Q7EngineeringForm", "SetMacAddressButton"),
                          Qt::LeftButton);
        tick();
        auto* view = app_->view("MacAddressForm");
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowTitle(), QStringLiteral("Q7 Ethernet MAC Allocation"));
        auto* memo = find<QPlainTextEdit>("MacAddressForm", "Memo");
        QCOMPARE(memo->toPlainText(), QStringLiteral("Enter WO No"));

        // Letters in the work order number give one error line for each of the next two ticks, a
        // red memo, a shown retry button and a cleared edit.
        QTest::keyClicks(find<QLineEdit>("MacAddressForm", "WoEdit"), "12a4b6");
        tick(3);
        QCOMPARE(memo->toPlainText(),
                 QStringLiteral("Enter WO No\nBad characters in WO No\nBad characters in WO No"));
        QCOMPARE(memo->palette().color(QPalette::Base), QColor(255, 0, 0));
        QVERIFY(find<QPushButton>("MacAddressForm", "ReTryButton")->isVisible());
        QVERIFY(!find<QPushButton>("MacAddressForm", "MacEntryButton")->isVisible());
        QCOMPARE(find<QLineEdit>("MacAddressForm", "WoEdit")->text(), QString());

        QTest::mouseClick(find<QPushButton>("MacAddressForm", "AbortButton"), Qt::LeftButton);
        tick();
        QVERIFY(!view->isVisible());
    }

    void messageWindowShowsItsTextUntilOk() {
        startProgram(dir_);
        ctx().showApplicationMessage("Cannot open log file for writing. Logging is disabled.");
        app_->renderAll();
        auto* view = app_->view("MessageBoxForm");
        QVERIFY(view->isVisible());
        QCOMPARE(find<QLabel>("MessageBoxForm", "MessageText")->text(),
                 QStringLiteral("Cannot open log file for writing. Logging is disabled."));
        QTest::mouseClick(find<QPushButton>("MessageBoxForm", "OkButton"), Qt::LeftButton);
        app_->renderAll();
        QVERIFY(!view->isVisible());
    }
};

QTEST_MAIN(LoggerMacViewTest)
#include "LoggerMacViewTest.moc"
#include <unistd.h>
