// Every window's widgets against its declared controls, in the real Application, offscreen.
#include "state/Controls.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/SimpleViews.h"

#include <QTest>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

namespace {
// Windows still shown by the "not available in this version" placeholder. They are exempt only
// from having a widget per declared control; a window that gets its real view must leave this
// list, and the test fails until it does.
const std::set<std::string> kPlaceholders = {
    "MainForm",
    "HelpForm",
};
} // namespace

class ControlsViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_ =
        fs::temp_directory_path() / ("flc-controls-view-test-" + std::to_string(::getpid()));
    std::unique_ptr<flc::ui::Application> app_;

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void everyWidgetIsDeclaredAndEveryDeclaredControlHasItsWidget() {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock seed;
        seed.load(dir_);
        // Ethernet to a port nobody listens on: the views are built without touching a device.
        seed.setI32(SettingsBlock::PortType, 1);
        seed.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1);
        app_->start();

        QStringList skipped;
        for (const auto& state : app_->context().windows.all()) {
            const std::string& window = state.name;
            flc::ui::WindowView* view = app_->view(window);
            QVERIFY2(view != nullptr, window.c_str());
            const bool placeholder = qobject_cast<flc::ui::ShellFormView*>(view) != nullptr;
            QVERIFY2(placeholder == kPlaceholders.contains(window),
                     (window + (placeholder ? " shows the placeholder but is not listed"
                                            : " has its view: take it off the placeholders"))
                         .c_str());

            const auto names = flc::state::controlNames(window);
            const std::set<std::string> declared(names.begin(), names.end());
            const QStringList registered = view->controlNames();
            for (const QString& name : registered) {
                QVERIFY2(declared.contains(name.toStdString()),
                         (window + " shows undeclared control " + name.toStdString()).c_str());
            }
            if (placeholder) {
                skipped << QString::fromStdString(window);
                continue;
            }
            for (const std::string& name : names) {
                const QString objectName = QString::fromStdString(name);
                QVERIFY2(registered.contains(objectName) &&
                             view->findChild<QWidget*>(objectName) != nullptr,
                         (window + "." + name + " has no widget").c_str());
            }
        }
        // Also catches a listed name that is no window at all.
        QCOMPARE(skipped.size(), static_cast<qsizetype>(kPlaceholders.size()));
        qInfo("placeholders, widgets not checked: %s", qPrintable(skipped.join(", ")));
    }
};

QTEST_MAIN(ControlsViewTest)
#include "ControlsViewTest.moc"
#include <unistd.h>
