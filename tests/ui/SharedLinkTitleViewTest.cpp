// A tool using the program's link is named in the operator window's title while it uses it.
#include "link/CommandTable.h"
#include "link/Frame.h"
#include "ui/Application.h"
#include "ui/Q7MainFormView.h"

#include "support/SeedSettings.h"

#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

class SharedLinkTitleViewTest : public QObject {
    Q_OBJECT

private slots:
    void toolNamedWhileItUsesTheLink() {
        const fs::path dir = fs::temp_directory_path() /
                             ("flc-shared-link-title-view-test-" + std::to_string(::getpid()));
        auto seed = flc::test::seedEthernetSettings(dir);
        QVERIFY(seed.save() == flc::state::SettingsBlock::SaveResult::Saved);
        auto app = std::make_unique<flc::ui::Application>(dir);
        app->setLaserPort(1); // nothing listens
        app->start();
        auto& ctx = app->context();
        QVERIFY(QTest::qWaitFor(
            [&] { return ctx.engineState() == flc::app::AppContext::EngineState::Running; }));
        const QString caption = QString::fromStdString(ctx.windows.q7Main.caption);
        QVERIFY(!caption.isEmpty());

        // Client 7 has joined and given its name, but the title stays the same until the client
        // sends a request.
        ctx.share.clientJoined(7, "flc (pid 4242)");
        app->renderAll();
        QCOMPARE(app->operatorView()->windowTitle(), caption); // connected, nothing asked yet

        const std::uint8_t status = flc::link::code(flc::link::Command::GetStatus);
        // A GetStatus request frame of its request length, with no payload, is enough to count as
        // using the link.
        const auto frame = flc::link::buildFrame(status, flc::link::requestLength(status), {});
        ctx.share.clientBytes(7, frame, app->now());
        app->renderAll();
        QCOMPARE(app->operatorView()->windowTitle(),
                 caption + " - flc (pid 4242) is using this link");

        // When the client leaves, the plain caption comes back.
        ctx.share.clientLeft(7, app->now());
        app->renderAll();
        QCOMPARE(app->operatorView()->windowTitle(), caption);
        app.reset();
        fs::remove_all(dir);
    }
};

QTEST_MAIN(SharedLinkTitleViewTest)
#include "SharedLinkTitleViewTest.moc"
#include <string>
#include <unistd.h>
