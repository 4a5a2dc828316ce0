// The program's trace file and the System Info window's diagnostic bundle: real Application,
// offscreen, no laser (frames and link events are fed through the engine's hooks).
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Extracts one member of the bundle's flc-diagnostics folder by piping tar's output, 4096 bytes at
// a time; gives an empty string when tar cannot be started or prints nothing.
std::string member(const fs::path& tar, const std::string& name) {
    std::string out;
    const std::string command = "tar -xOf '" + tar.string() + "' flc-diagnostics/" + name;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    return out;
}
} // namespace

// init and cleanup run around each test function, so every test gets a fresh folder with a saved
// default settings file and a running program.
class DiagnosticBundleViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

private slots:
    void init() {
        dir_ = fs::temp_directory_path() / ("flc-bundle-view-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        flc::state::SettingsBlock seed;
        seed.load(dir_);
        QVERIFY(seed.save() == flc::state::SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->start();
        QVERIFY(QTest::qWaitFor([this] {
            return app_->context().engineState() == flc::app::AppContext::EngineState::Running;
        }));
    }

    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void traceFileAndBundleHoldTheFramesAndLinkEvents() {
        std::string error;
        const fs::path trace = dir_ / "session.trace";
        // From here on every frame the engine sends is written as a line to this file.
        QVERIFY(app_->setTraceFile(trace.string(), error));
        auto& ctx = app_->context();
        // The engine's own send: the frame reaches the trace through the hook.
        ctx.engine.send(flc::link::Command::GetStatus, app_->now());
        // A link event, expected later in the bundle's link-events.txt.
        ctx.diagnostics("link: marker event");

        // The trace is read right after the send with no wait, so the line must already be in the
        // file.
        std::ifstream in(trace);
        std::stringstream text;
        text << in.rdbuf();
        QVERIFY(text.str().find(" TX GetStatus 1B 01 01 0D 2A\n") != std::string::npos);

        const fs::path bundle = dir_ / "support.tar";
        const auto result = app_->writeDiagnosticBundle(bundle.string());
        QVERIFY(result.status == flc::service::BundleResult::Status::Written);
        // The settings file goes into the bundle whole, at exactly the block's size.
        QCOMPARE(member(bundle, "Q7Settings.ini").size(),
                 std::size_t{flc::state::SettingsBlock::kSize});
        QVERIFY(member(bundle, "trace.txt").find(" TX GetStatus 1B 01 01 0D 2A\n") !=
                std::string::npos);
        QVERIFY(member(bundle, "link-events.txt").find("link: marker event") != std::string::npos);
        // The contents list records identity.txt as left out of the bundle.
        QVERIFY(member(bundle, "contents.txt").find("identity.txt               left out") !=
                std::string::npos);

        // The System Info panel shows the last bundle result on the next render.
        app_->renderAll();
        auto* view = app_->view("Q7SystemInfoForm");
        QVERIFY(view->findChild<QPushButton*>("DiagnosticBundleButton") != nullptr);
        QCOMPARE(view->findChild<QLabel*>("DiagnosticBundlePanel")->text(),
                 QString::fromStdString("Bundle written: " + bundle.string()));

        // A folder that does not exist gives CannotWrite, and the panel's text turns to the
        // not-written message.
        const fs::path nowhere = dir_ / "no" / "such" / "folder.tar";
        QVERIFY(app_->writeDiagnosticBundle(nowhere.string()).status ==
                flc::service::BundleResult::Status::CannotWrite);
        app_->renderAll();
        QVERIFY(view->findChild<QLabel*>("DiagnosticBundlePanel")
                    ->text()
                    .startsWith(QStringLiteral("Bundle NOT written: ")));

        // A trace path in a missing folder makes setTraceFile return false and fill in the error
        // text.
        QVERIFY(!app_->setTraceFile((dir_ / "no" / "t.trace").string(), error));
        QVERIFY(!error.empty());
    }
};

QTEST_MAIN(DiagnosticBundleViewTest)
#include "DiagnosticBundleViewTest.moc"
#include <string>
#include <unistd.h>
