// The service windows worked as a user works them, against a simulated laser: each click lands
// at the centre of the control, on whatever widget the window has there, and typing goes to
// the widget that the click gave the focus.
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include "TcpServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

namespace {

/// Clicks the middle of `target` the way the mouse does: on the widget the window has there.
/// Fails, naming it, when another widget would take the click.
[[nodiscard]] bool clickCentre(QWidget* target) {
    // A null or hidden target fails before any geometry is read, so the lines below can rely on a
    // widget that is on screen.
    if (target == nullptr || !target->isVisible()) {
        qWarning("nothing visible to click");
        return false;
    }
    QWidget* window = target->window();
    // The centre is taken in window coordinates because childAt on the top-level window finds
    // whichever widget is really painted there, including one laid over the target.
    const QPoint centre = target->mapTo(window, target->rect().center());
    QWidget* hit = window->childAt(centre);
    // The target itself or any widget inside it counts as a hit. Examples are the edit inside an
    // editable combo box or the viewport of a list. When nothing is under the point, hit is null
    // and isAncestorOf gives false, so the click fails.
    if (hit != target && !target->isAncestorOf(hit)) {
        qWarning("a click at the centre of %s lands on %s", qPrintable(target->objectName()),
                 hit != nullptr ? qPrintable(hit->objectName() + QLatin1Char(' ') +
                                             QLatin1String(hit->metaObject()->className()))
                                : "the window");
        return false;
    }
    // The press and release go to the widget that was found, at the same point mapped into its own
    // coordinates, so the child that would really get the mouse handles the event.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, centre));
    return true;
}

/// Clicks into an edit and types as the user does: the keys go where the focus is.
[[nodiscard]] bool typeInto(QLineEdit* edit, const QString& text) {
    if (!clickCentre(edit)) {
        return false;
    }
    // Focus is read after the click to prove that the click moved it. An edit that has no focus
    // policy, or that is covered, would leave the focus somewhere else.
    QWidget* focus = QApplication::focusWidget();
    if (focus != edit) {
        qWarning("the click left the focus on %s",
                 focus != nullptr ? qPrintable(focus->objectName()) : "nothing");
        return false;
    }
    // The existing text is selected first, so the typed keys replace it instead of being added to
    // it.
    edit->selectAll();
    // The keys go to the focused widget rather than to the edit passed in, which is how a keyboard
    // delivers them.
    QTest::keyClicks(focus, text);
    return true;
}

/// Opens a list with a click and clicks the item in it.
[[nodiscard]] bool choose(QComboBox* combo, int index) {
    if (!clickCentre(combo)) {
        return false;
    }
    // view() is the popup list that the combo box opens. It becomes visible only after the click
    // has been handled, so the test waits for it.
    QAbstractItemView* list = combo->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); })) {
        qWarning("the list of %s did not open", qPrintable(combo->objectName()));
        return false;
    }
    const QModelIndex item = list->model()->index(index, 0);
    // Scrolling first gives an item far down the list, such as index 14, a visible rectangle to
    // click. Its visualRect is empty or off the viewport otherwise.
    list->scrollTo(item);
    // An open list ignores releases for a double-click time: the opening click's own release.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint at = list->visualRect(item).center();
    // The move comes before the click so the list has the item under the mouse, as a real pointer
    // would, when the press arrives.
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // The result is true only when the combo box really took the item. A click that closed the
    // list without choosing leaves the old index, and the result is false.
    return combo->currentIndex() == index;
}

/// Answers the next file dialog the program opens with `path`, as a user types a name and saves.
void answerFileDialog(const QString& path) {
    // The timer has no parent and fires every 50 ms until a dialog is answered, because the dialog
    // opens only after the click that the caller makes next. It deletes itself only once it has
    // accepted a dialog.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Only the first visible file dialog among the top-level widgets is handled on each
            // tick. A tick that finds none does nothing and waits for the next one.
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                // Into the folder, and the name typed where the user types it.
                const QFileInfo file(path);
                dialog->setDirectory(file.absolutePath());
                // The name is typed into the dialog's own file name edit when it has one. When the
                // edit is missing, the dialog is accepted only if its selection already equals the
                // path.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(file.fileName());
                }
                // A dialog still filling itself in puts its default name back: try again.
                if (dialog->selectedFiles() == QStringList{path}) {
                    // The accept is queued, so it runs from the dialog's own event loop after this
                    // slot has returned, not inside the timer callback.
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                    timer->deleteLater();
                }
                return;
            }
        }
    });
    timer->start(50);
}

// The tar tool writes the one member under flc-diagnostics/ to standard output and the text is
// gathered here. A missing archive, a missing member or a failed start gives an empty string,
// because stderr is discarded.
std::string member(const fs::path& tar, const std::string& name) {
    std::string out;
    const std::string command =
        "tar -xOf '" + tar.string() + "' flc-diagnostics/" + name + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // The output is read in 4096-byte pieces until fread returns 0 at end of stream. A
        // 10000-byte member comes in as 4096, 4096 and 1808.
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    return out;
}

} // namespace

class ServiceClicksViewTest : public QObject {
    Q_OBJECT

private:
    // The folder name carries the process id, so two test runs at the same time do not share
    // settings files.
    fs::path dir_ =
        fs::temp_directory_path() / ("flc-service-clicks-view-test-" + std::to_string(::getpid()));
    std::unique_ptr<q7sim::TcpServer> sim_;
    std::unique_ptr<flc::ui::Application> app_;

    flc::app::AppContext& ctx() { return app_->context(); }

    /// Shows a window through the program and waits until it is on screen and active.
    QWidget* open(const char* window) {
        ctx().showWindow(window);
        app_->renderAll();
        QWidget* view = app_->view(window);
        // Activation is asked for explicitly because keys go only to the active window. When it
        // never becomes active, the caller gets nullptr and its QVERIFY fails.
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view)) {
            return nullptr;
        }
        return view;
    }

    template <typename W> W* control(QWidget* view, const char* name) {
        // A null view gives a null control, and clickCentre and typeInto turn that into a false
        // result with a warning instead of a crash.
        return view != nullptr ? view->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }

    /// Renders at display rate until the condition holds.
    bool until(const std::function<bool()>& condition) {
        return QTest::qWaitFor(
            [&] {
                // The program is rendered before each check, because the widgets, and any state
                // that a render moves on, change only when renderAll runs. The wait gives up after
                // 20 s.
                app_->renderAll();
                return condition();
            },
            20000);
    }

private slots:
    void init() {
        q7sim::ServerOptions options;
        // The simulator's laser port is chosen here as 0. The port it really serves on is read
        // back with laserPort() below and given to the program.
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sim_ = std::make_unique<q7sim::TcpServer>(options);
        QVERIFY(sim_->start().ok);
        // The folder is emptied and made again, so each test loads settings that hold only the two
        // values set below.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock seed;
        seed.load(dir_);
        seed.setI32(SettingsBlock::PortType, 1);
        seed.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(sim_->laserPort());
        app_->start();
        // The tests start only once the program has read a firmware version from the simulator, so
        // every click that follows goes over a working link.
        QVERIFY(until([this] { return ctx().laser.version.firmwareVersion != 0; }));
    }

    void cleanup() {
        // The program is destroyed while the simulator is still running, so its link is closed
        // before the server stops.
        app_.reset();
        sim_->stop();
        sim_.reset();
        fs::remove_all(dir_);
    }

    void passcodeTypedAndSubmittedLogsIn() {
        QWidget* access = open("Q7AccessLevelForm");
        QVERIFY(access != nullptr);
        QVERIFY(typeInto(control<QLineEdit>(access, "SetAccessEdit"), QStringLiteral("1357")));
        QVERIFY(clickCentre(control<QPushButton>(access, "SetAccessButton")));
        QVERIFY(until([this] { return ctx().accessLevel == 1; }));
        QCOMPARE(ctx().windows.accessLevel["AccessResultPanel"].text,
                 std::string("Passcode Accepted"));
    }

    void engineeringSetSettingTakesTheTypedValue() {
        // The simulator's control answer is waited for with get(). The rfind with position 0
        // checks that the answer begins with "ok".
        QVERIFY(sim_->control("access 3").get().rfind("ok", 0) == 0);
        QVERIFY(until([this] { return ctx().accessLevel == 3; }));
        QWidget* eng = open("Q7EngineeringForm");
        QVERIFY(eng != nullptr);
        // The Set button is enabled only once the program is ready for it, so the test waits
        // before choosing a setting.
        QVERIFY(until([&] { return control<QPushButton>(eng, "SetSettingButton")->isEnabled(); }));
        // Safety delay: a setting with a plain value edit.
        QVERIFY(choose(control<QComboBox>(eng, "SetSettingComboBox"), 14));
        app_->renderAll();
        QVERIFY(typeInto(control<QLineEdit>(eng, "SetSettingEdit"), QStringLiteral("2500")));
        QVERIFY(clickCentre(control<QPushButton>(eng, "SetSettingButton")));
        auto& status = ctx().windows.engineering["I2CandSetStatusPanel"].text;
        QVERIFY(until([&] { return status == "Setting Modified OK"; }));

        // The same setting is read back through the Get controls, which proves that the 2500 typed
        // above reached the simulator.
        QVERIFY(choose(control<QComboBox>(eng, "GetSettingComboBox"), 14));
        QVERIFY(clickCentre(control<QPushButton>(eng, "getSettingButton")));
        QVERIFY(until(
            [&] { return ctx().windows.engineering["GetSettingValuePanel"].text == "2500"; }));
    }

    void supervisorSetSettingTakesTheTypedValue() {
        QVERIFY(sim_->control("access 1").get().rfind("ok", 0) == 0);
        QVERIFY(until([this] { return ctx().accessLevel == 1; }));
        QVERIFY(clickCentre(control<QPushButton>(app_->view("Q7MainForm"), "SupervisorButton")));
        QWidget* sup = open("Q7SupervisorForm");
        QVERIFY(sup != nullptr);
        QVERIFY(until(
            [&] { return control<QPushButton>(sup, "SupervisorSetSettingButton")->isEnabled(); }));
        QVERIFY(choose(control<QComboBox>(sup, "SuperSetSettingComboBox"), 0)); // safety delay
        app_->renderAll();
        QVERIFY(
            typeInto(control<QLineEdit>(sup, "SuperSetSettingEditLarge"), QStringLiteral("2500")));
        QVERIFY(clickCentre(control<QPushButton>(sup, "SupervisorSetSettingButton")));
        QVERIFY(until([this] {
            return ctx().windows.supervisor["SuperSetSettingStatusPanel"].text ==
                   "Setting Modified OK";
        }));
    }

    void systemInfoTrendsButtonOpensTheTrends() {
        QWidget* info = open("Q7SystemInfoForm");
        QVERIFY(info != nullptr);
        QVERIFY(clickCentre(control<QPushButton>(info, "TrendsButton")));
        QVERIFY(until([this] { return ctx().windows.trends.visible; }));
    }

    void systemInfoBundleDownloadsTheEventLogForItself() {
        // The simulator holds 40 log entries, so the CSV checked below has 41 lines: one header
        // line and one line for each entry.
        QVERIFY(sim_->control("log size 40").get().rfind("ok", 0) == 0);
        QWidget* info = open("Q7SystemInfoForm");
        QVERIFY(info != nullptr);
        const fs::path bundle = dir_ / "support.tar";
        answerFileDialog(QString::fromStdString(bundle.string()));
        QVERIFY(clickCentre(control<QPushButton>(info, "DiagnosticBundleButton")));
        QVERIFY(until([&] { return fs::exists(bundle); }));
        const std::string csv = member(bundle, "event-log.csv");
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), 41L); // the header and every entry
        QCOMPARE(ctx().windows.systemInfo["DiagnosticBundlePanel"].text,
                 "Bundle written: " + bundle.string());
        QCOMPARE(control<QPushButton>(info, "DiagnosticBundleButton")->text(),
                 QStringLiteral("Diagnostic Bundle..."));
    }

    void systemInfoBundleButtonCancelsTheDownload() {
        // With 3000 entries the download takes long enough for the second click to land while it
        // is still running.
        QVERIFY(sim_->control("log size 3000").get().rfind("ok", 0) == 0);
        QWidget* info = open("Q7SystemInfoForm");
        QVERIFY(info != nullptr);
        const fs::path bundle = dir_ / "support.tar";
        answerFileDialog(QString::fromStdString(bundle.string()));
        auto* button = control<QPushButton>(info, "DiagnosticBundleButton");
        QVERIFY(clickCentre(button));
        QVERIFY(until([&] { return button->text() == QStringLiteral("Cancel"); }));
        QVERIFY(until([this] {
            // The test waits for the first "Reading entry" progress text, so the cancel lands in
            // the middle of the reading and not before it starts.
            return ctx().windows.systemInfo["DiagnosticBundlePanel"].text.find("Reading entry") !=
                   std::string::npos;
        }));
        QVERIFY(clickCentre(button));
        // A cancelled download still writes the bundle. The event log inside it is empty, and
        // contents.txt records the entry at which the download stopped.
        QVERIFY(until([&] { return fs::exists(bundle); }));
        QVERIFY(member(bundle, "event-log.csv").empty());
        QVERIFY(member(bundle, "contents.txt")
                    .find("event-log.csv              left out: Download cancelled at entry ") !=
                std::string::npos);
        QCOMPARE(button->text(), QStringLiteral("Diagnostic Bundle..."));
    }

    void remoteIpWindowWorksBesideTheModalFindWindow() {
        QWidget* find = open("GridSelectForm");
        QVERIFY(find != nullptr);
        QVERIFY(find->isModal());
        QVERIFY(clickCentre(control<QPushButton>(find, "RescueButton")));
        QVERIFY(until([this] { return ctx().windows.remoteIp.visible; }));
        QWidget* remote = app_->view("RemoteIpForm");
        QVERIFY(QTest::qWaitForWindowExposed(remote));
        // Through the window system, which holds back input from windows a modal one blocks.
        auto* close = control<QPushButton>(remote, "CloseButton");
        QTest::mouseClick(remote->windowHandle(), Qt::LeftButton, {},
                          close->mapTo(remote, close->rect().center()));
        QVERIFY2(until([this] { return !ctx().windows.remoteIp.visible; }),
                 "the remote IP window's Close did not take the click");
        // Closing the remote IP window leaves the modal Find window open.
        QVERIFY(ctx().windows.gridSelect.visible);
    }
};

QTEST_MAIN(ServiceClicksViewTest)
#include "ServiceClicksViewTest.moc"
#include <unistd.h>
