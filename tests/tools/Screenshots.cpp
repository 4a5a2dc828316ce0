// Renders the operator window in the states a user meets (idle, emitting, alarms, no link;
// English and Chinese) against the simulator, and writes PNG files for the documentation.
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/Q7MainFormView.h"

#include "TcpServer.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Scene {
    const char* file;
    int language;
    bool simulator;
    std::vector<std::string> commands;
};

bool shoot(const Scene& scene, const QString& outDir) {
    q7sim::ServerOptions options;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    q7sim::TcpServer sim(options);
    if (!sim.start().ok) {
        return false;
    }
    const std::uint16_t port = scene.simulator ? sim.laserPort() : 1;
    if (!scene.simulator) {
        sim.stop();
    }
    const fs::path dir = fs::temp_directory_path() / "flc-screenshots";
    fs::remove_all(dir);
    fs::create_directories(dir);
    flc::state::SettingsBlock seed;
    seed.load(dir);
    seed.setI32(flc::state::SettingsBlock::PortType, 1);
    seed.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007F);
    seed.setI32(flc::state::SettingsBlock::CurrentLanguage, scene.language);
    if (seed.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        return false;
    }
    bool ok = true;
    {
        flc::ui::Application program(dir);
        program.setLaserPort(port);
        program.start();
        for (const auto& c : scene.commands) {
            ok = ok && sim.control(c).get().rfind("ok", 0) == 0;
        }
        if (scene.simulator) {
            ok = ok && QTest::qWaitFor(
                           [&] { return program.context().linkState.validResponses > 60; }, 10000);
        }
        QTest::qWait(scene.simulator ? 1500 : 600); // settle: safety delay, alarm rotation
        program.renderAll();
        QTest::qWait(50);
        const QPixmap shot = program.operatorView()->grab();
        ok = ok && shot.save(outDir + "/" + scene.file);
        if (scene.language == 0 && scene.simulator && scene.commands.empty()) {
            // The communications window while the stream is paused, showing one exchange.
            program.context().showWindow("Q7CommsForm");
            program.context().comms.pauseClicked(true, program.now());
            QTest::qWait(200);
            program.context().comms.sendSingleClicked(program.now());
            QTest::qWait(300);
            program.renderAll();
            QTest::qWait(50);
            ok = ok && program.view("Q7CommsForm")->grab().save(outDir + "/comms-paused-en.png");
        }
        program.context().closeRoutine();
    }
    sim.stop();
    fs::remove_all(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(outDir);
    const std::vector<Scene> scenes = {
        {"operator-idle-en.png", 0, true, {}},
        {"operator-idle-zh.png", 1, true, {}},
        {"operator-emitting-en.png", 0, true, {"key on", "emission on", "modulation on"}},
        {"operator-alarms-en.png", 0, true, {"alarm 8 on", "warning 3 on"}},
        {"operator-alarms-zh.png", 1, true, {"alarm 8 on", "warning 3 on"}},
        {"operator-nocomms-en.png", 0, false, {}},
        {"operator-nocomms-zh.png", 1, false, {}},
    };
    int failures = 0;
    for (const auto& s : scenes) {
        const bool ok = shoot(s, outDir);
        std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", s.file);
        failures += ok ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
