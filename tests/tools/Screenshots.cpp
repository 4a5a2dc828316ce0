// Renders the operator window in the states a user meets (idle, emitting, alarms, no link;
// English and Chinese) against the simulator, and writes PNG files for the documentation.
// Each picture is taken once the program's state shows what it is meant to show; a state that
// never comes fails the run instead of producing a misleading picture.
#include "net/Flashing.h"
#include "service/MasterPasscode.h"
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/Q7MainFormView.h"

#include "TcpServer.h"
#include "support/WrappedFirmwareFile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// What a picture shows; the tool waits until the program's state shows it.
enum class Shows { Idle, Emitting, Alarms, NoLink };

// One picture of the operator window: file is its name under the output folder, language is stored
// as CurrentLanguage (the scene list pairs 0 with "-en" and 1 with "-zh" names), simulator false
// gives the program port 1 with the simulator stopped so no link comes up, and commands go to the
// simulator's control before the wait for shows begins.
struct Scene {
    const char* file;
    int language;
    bool simulator;
    std::vector<std::string> commands;
    Shows shows;
};

using flc::app::AppContext;
using flc::laser::LaserState;
namespace msg = flc::state::msg;

/// Time for the link, the first full poll round and the simulated safety delay (3 s).
constexpr int kStateLimitMs = 20000;

// A panel counts as having a value unless its text is empty or starts with '?' or "XXX";
// rfind(prefix, 0) == 0 is a prefix test, so "XXX.X" is not filled and "12.5" is.
bool filled(const std::string& text) {
    return !text.empty() && text[0] != '?' && text.rfind("XXX", 0) != 0;
}

// Compares the status banner with the message in the program's current language, so the same check
// serves the English and the Chinese scenes.
bool bannerIs(AppContext& ctx, int message) {
    return ctx.windows.q7Main["GetStatusPanel"].text == ctx.message(message);
}

/// The laser answers and every reading of the operator window has its first value.
bool readingsShown(AppContext& ctx) {
    // The engine must run with the link up before the panels are read; any one panel without a
    // value makes the whole check false.
    auto& main = ctx.windows.q7Main;
    if (ctx.engineState() != AppContext::EngineState::Running || ctx.linkState.noComms) {
        return false;
    }
    for (const char* name : {"SourcePanel", "LoopTypePanel", "PulseMeasurePanel",
                             "ControlSourceLabel", "SetPowerPanel", "SetPowerWattsPanel",
                             "WattsPanel", "MaxPowerLabel", "AlarmsPanel", "WarningsPanel"}) {
        if (!filled(main[name].text)) {
            return false;
        }
    }
    return true;
}

// The status keeps the laser state as a byte, so the enum is cast to that width before comparing.
bool laserStateIs(AppContext& ctx, LaserState state) {
    return ctx.laser.status.laserState == static_cast<std::uint8_t>(state);
}

// Each case also demands the banner that belongs to it, so a picture is never taken while the
// window still shows an earlier state.
bool showing(Shows shows, AppContext& ctx) {
    auto& main = ctx.windows.q7Main;
    const auto& status = ctx.laser.status;
    switch (shows) {
    case Shows::Idle:
        return readingsShown(ctx) && laserStateIs(ctx, LaserState::Idle) &&
               bannerIs(ctx, msg::StateIdle) && status.alarmCount == 0 && status.warningCount == 0;
    case Shows::Emitting:
        return readingsShown(ctx) && laserStateIs(ctx, LaserState::Emitting) &&
               bannerIs(ctx, msg::StateEmitting) && main["EmittingImage"].visible;
    // Any state at or beyond Alarm in the enum's order counts, but the counts must be exactly one
    // alarm and one warning, matching the two control commands the alarm scenes send.
    case Shows::Alarms:
        return readingsShown(ctx) && status.laserState >= static_cast<int>(LaserState::Alarm) &&
               bannerIs(ctx, msg::StateAlarm) && status.alarmCount == 1 && status.warningCount == 1;
    // Without a link the readings never arrive, so this case skips readingsShown and instead
    // requires the three set-point controls to be disabled.
    case Shows::NoLink:
        return ctx.engineState() == AppContext::EngineState::Running && ctx.linkState.noComms &&
               bannerIs(ctx, msg::NoComms) && !main["SetPowerEdit"].enabled &&
               !main["SetPowerWattsEdit"].enabled && !main["SetPowerButton"].enabled;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

/// Runs the event loop until `ready` holds; says what never came when the limit passes.
bool waitFor(const char* what, const std::function<bool()>& ready, int limitMs = kStateLimitMs) {
    // qWaitFor keeps processing events, so the engine and simulator go on running, and polls ready
    // until it holds or limitMs passes.
    if (QTest::qWaitFor(ready, limitMs)) {
        return true;
    }
    std::fprintf(stderr, "  no %s within %d ms\n", what, limitMs);
    return false;
}

// Printed only after a failed wait, to show on stderr which part of the expected state was
// missing.
void describe(AppContext& ctx) {
    auto& main = ctx.windows.q7Main;
    std::fprintf(stderr,
                 "  state: engine %d, no comms %d, laser state %d, banner \"%s\", alarms %d, "
                 "warnings %d, set-point edit %s\n",
                 static_cast<int>(ctx.engineState()), ctx.linkState.noComms ? 1 : 0,
                 ctx.laser.status.laserState, main["GetStatusPanel"].text.c_str(),
                 ctx.laser.status.alarmCount, ctx.laser.status.warningCount,
                 main["SetPowerEdit"].enabled ? "enabled" : "disabled");
}

// renderAll brings the widgets up to date with the program's state and processEvents lets Qt apply
// the pending updates, so the grab shows the current state; save picks PNG from the extension and
// returns false when the file cannot be written.
bool grabTo(flc::ui::Application& program, QWidget* view, const QString& path) {
    program.renderAll();
    QCoreApplication::processEvents();
    return view->grab().save(path);
}

// Builds a fresh program against the simulator, sends the scene's commands, waits until showing()
// holds and grabs the operator view; any failed step leaves ok false and later steps are skipped
// through the ok && chain.
bool shoot(const Scene& scene, const QString& outDir) {
    q7sim::ServerOptions options;
    // The served port is read back from laserPort(), so nothing here depends on a fixed port
    // number.
    options.laserPort = 0;
    options.controlPortEnabled = false;
    q7sim::TcpServer sim(options);
    if (!sim.start().ok) {
        return false;
    }
    // For a no-link scene the simulator is stopped again and the program is pointed at port 1,
    // where the connection cannot succeed.
    const std::uint16_t port = scene.simulator ? sim.laserPort() : 1;
    if (!scene.simulator) {
        sim.stop();
    }
    // The folder is wiped and recreated for every scene, so no settings or files of the previous
    // scene carry over.
    const fs::path dir = fs::temp_directory_path() / "flc-screenshots";
    fs::remove_all(dir);
    fs::create_directories(dir);
    flc::state::SettingsBlock seed;
    seed.load(dir);
    seed.setI32(flc::state::SettingsBlock::PortType, 1);
    seed.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007F);
    seed.setI32(flc::state::SettingsBlock::CurrentLanguage, scene.language);
    // The program reads this folder when it starts, so an unsaved seed would show the wrong
    // language or link; the scene fails instead.
    if (seed.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        return false;
    }
    bool ok = true;
    {
        // The program lives only in this block, so it is destroyed before the simulator stops and
        // before its settings folder is removed.
        flc::ui::Application program(dir);
        program.setLaserPort(port);
        program.start();
        AppContext& ctx = program.context();
        // Each control reply must start with "ok"; after the first refusal no further commands are
        // sent.
        for (const auto& c : scene.commands) {
            ok = ok && sim.control(c).get().rfind("ok", 0) == 0;
        }
        ok = ok && waitFor("picture state", [&] { return showing(scene.shows, ctx); });
        if (!ok) {
            describe(ctx);
        }
        ok = ok && grabTo(program, program.operatorView(), outDir + "/" + scene.file);
        // Only the English idle scene also takes the communications window, so that picture is
        // made once.
        if (ok && scene.language == 0 && scene.shows == Shows::Idle) {
            // The communications window while the stream is paused, showing one exchange.
            const auto answered = [&] {
                return ctx.linkState.commsStatus == flc::link::CommsStatus::ResponseReceived;
            };
            ctx.showWindow("Q7CommsForm");
            // With the stream paused, the wait lets the last polled request be answered, so the
            // single send below starts with nothing outstanding.
            ctx.comms.pauseClicked(true, program.now());
            ok = waitFor("answer to the last polled request", answered);
            // Counters taken after the pause; the single send must add exactly one request and one
            // valid response, with the status back at ResponseReceived.
            const std::uint32_t sent = ctx.linkState.requestsSent;
            const std::uint32_t received = ctx.linkState.validResponses;
            ctx.comms.sendSingleClicked(program.now());
            ok = ok && waitFor("single exchange", [&] {
                     return ctx.linkState.requestsSent == sent + 1 &&
                            ctx.linkState.validResponses == received + 1 && answered();
                 });
            ok =
                ok && grabTo(program, program.view("Q7CommsForm"), outDir + "/comms-paused-en.png");
        }
        // Shuts the program down while the simulator is still running.
        ctx.closeRoutine();
    }
    sim.stop();
    fs::remove_all(dir);
    return ok;
}

/// The engineering and supervisor windows at the Manufacturer level, with the polled readings
/// in and one answer of each kind of command shown.
bool shootServiceWindows(const QString& outDir) {
    // Same simulator and seed as shoot, plus two supervisor list indexes stored in the settings
    // before start.
    q7sim::ServerOptions options;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    q7sim::TcpServer sim(options);
    if (!sim.start().ok) {
        return false;
    }
    const fs::path dir = fs::temp_directory_path() / "flc-screenshots";
    fs::remove_all(dir);
    fs::create_directories(dir);
    flc::state::SettingsBlock seed;
    seed.load(dir);
    seed.setI32(flc::state::SettingsBlock::PortType, 1);
    seed.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007F);
    seed.setI32(flc::state::SettingsBlock::SupervisorSetSettingIndex, 1);
    seed.setI32(flc::state::SettingsBlock::SupervisorMaintenanceIndex, 3);
    if (seed.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        return false;
    }
    bool ok = true;
    {
        flc::ui::Application program(dir);
        program.setLaserPort(sim.laserPort());
        program.start();
        AppContext& ctx = program.context();
        auto& eng = ctx.windows.engineering;
        auto& sup = ctx.windows.supervisor;
        // Readings first, then the simulator gets access, key and emission; the && chain stops at
        // the first refused command.
        ok = waitFor("readings", [&] { return readingsShown(ctx); }) &&
             sim.control("access 3").get().rfind("ok", 0) == 0 &&
             sim.control("key on").get().rfind("ok", 0) == 0 &&
             sim.control("emission on").get().rfind("ok", 0) == 0;
        ok = ok && waitFor("emission", [&] { return laserStateIs(ctx, LaserState::Emitting); });
        // The engineering values, the system information temperature, a green digital input and a
        // maximum power other than "--" must all be in before the picture.
        ok = ok && waitFor("analogue and digital readings", [&] {
                 return filled(eng["PumpSetpointValue"].text) &&
                        filled(eng["PSUVoltageValue"].text) &&
                        filled(ctx.windows.systemInfo["ESMTemperaturePanel"].text) &&
                        eng["GetIOInByte0Bit0Shape"].fill == flc::state::kGreen &&
                        filled(eng["PowerMaxLabel"].text) && eng["PowerMaxLabel"].text != "--";
             });
        auto& window = ctx.engineeringWindow;
        // The ADC request is answered asynchronously; its panel leaves "--" when the answer is
        // shown.
        window.getAdcLevelsClicked();
        ok = ok &&
             waitFor("raw ADC levels", [&] { return eng["PumpSetpointADCValue"].text != "--"; });
        // Address text, list entry 0 and the click form one I2C read; an answer panel beginning
        // "Dev=" marks its reply.
        window.editText("I2CGetAddressEdit", "0x10");
        window.i2c.getListChanged(0);
        window.i2c.getClicked();
        ok = ok && waitFor("I2C answer",
                           [&] { return eng["I2CandSetStatusPanel"].text.rfind("Dev=", 0) == 0; });
        ctx.showWindow("Q7EngineeringForm");
        ok = ok &&
             grabTo(program, program.view("Q7EngineeringForm"), outDir + "/engineering-en.png");
        ctx.hideWindow("Q7EngineeringForm");

        // Each supervisor action is waited for until its panel leaves its dash placeholder; the
        // placeholders differ in length ("------" and "-----"), so each wait compares with its
        // own.
        ctx.supervisor.open();
        ctx.supervisor.calibrateClicked();
        ok = ok && waitFor("calibration", [&] { return sup["CalibratePanel"].text != "------"; });
        ctx.supervisor.clearFibreAlarmClicked();
        ok = ok && waitFor("fibre alarm answer",
                           [&] { return sup["ClearFibreAlarmPanel"].text != "------"; });
        ctx.supervisor.maintenanceParameterChanged(7);
        ctx.supervisor.maintenanceClicked();
        ok = ok && waitFor("maintenance answer",
                           [&] { return sup["MaintenanceStatusPanel"].text != "-----"; });
        ok = ok && grabTo(program, program.view("Q7SupervisorForm"), outDir + "/supervisor-en.png");
        // The list selections are changed before switching to language 1, so the Chinese picture
        // shows other entries; language 0 is restored for the pictures that follow.
        ctx.supervisor.getListChanged(9);
        ctx.supervisor.setListChanged(7);
        ctx.languageClicked(1);
        ok = ok && grabTo(program, program.view("Q7SupervisorForm"), outDir + "/supervisor-zh.png");
        ctx.languageClicked(0);
        ctx.hideWindow("Q7SupervisorForm");

        ctx.accessWindow.showClicked();
        ok = ok &&
             grabTo(program, program.view("Q7AccessLevelForm"), outDir + "/access-level-en.png");
        // The laser reveals its passcodes only with the key switch open.
        ok = ok && sim.control("key off").get().rfind("ok", 0) == 0 &&
             waitFor("key switch open", [&] { return !ctx.laser.status.keySwitchClosed; });
        // The passcode is submitted only after the key switch reads open, which the laser requires
        // before it reveals its passcodes.
        ctx.accessWindow.passcodeEdited(std::string(flc::service::masterPasscode()));
        ctx.accessWindow.submitClicked();
        auto& master = ctx.windows.masterPasscodeDisplay;
        ok = ok && waitFor("passcodes", [&] {
                 return master.visible &&
                        ctx.windows.accessLevel["AccessResultPanel"].text == "Passcodes Displayed";
             });
        // Reveals entry 0 so the picture shows a passcode rather than a masked field.
        ctx.masterPasscodes.viewClicked(0, true);
        ok = ok && grabTo(program, program.view("Q7MasterPasscodeDisplayForm"),
                          outDir + "/master-passcode-en.png");
        ctx.hideWindow("Q7MasterPasscodeDisplayForm");
        ctx.hideWindow("Q7AccessLevelForm");

        ctx.showWindow("Q7SystemInfoForm");
        ok =
            ok && grabTo(program, program.view("Q7SystemInfoForm"), outDir + "/system-info-en.png");
        ctx.hideWindow("Q7SystemInfoForm");

        ctx.showWindow("Q7SettingsForm");
        ctx.memorySettings.startBatchRead();
        // The picture waits until the batch read of every memory setting has finished.
        ok = ok && waitFor("memory settings read",
                           [&] { return !ctx.memorySettings.batchReadRunning(); });
        ok = ok &&
             grabTo(program, program.view("Q7SettingsForm"), outDir + "/memory-settings-en.png");
        ctx.hideWindow("Q7SettingsForm");

        ctx.showWindow("LogForm");
        ctx.eventLog.startDownload();
        // The event log download is allowed 180000 ms (three minutes) instead of the usual 20 s
        // limit.
        ok = ok && waitFor(
                       "log download", [&] { return !ctx.eventLog.downloading(); }, 180000);
        ok = ok && grabTo(program, program.view("LogForm"), outDir + "/event-log-en.png");
        // describe runs once for the whole sequence, after the last step.
        if (!ok) {
            describe(ctx);
        }
        ctx.closeRoutine();
    }
    sim.stop();
    fs::remove_all(dir);
    return ok;
}

/// The logging options window while logging, the file it wrote, and the MAC allocation window.
/// With the factory database's data source set up (ODBCINI), the MAC window shows a whole
/// allocation; without it, the database error.
bool shootLoggerAndMac(const QString& outDir) {
    q7sim::ServerOptions options;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    q7sim::TcpServer sim(options);
    if (!sim.start().ok) {
        return false;
    }
    using flc::state::SettingsBlock;
    // The log folder lies inside the settings folder, so the final remove_all deletes both.
    const fs::path dir = fs::temp_directory_path() / "flc-screenshots";
    const fs::path logs = dir / "logs";
    fs::remove_all(dir);
    fs::create_directories(logs);
    SettingsBlock seed;
    seed.load(dir);
    seed.setI32(SettingsBlock::PortType, 1);
    seed.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
    // Logging is switched on in the seed, so the logger starts with the program; the test waits
    // for it to become Active.
    seed.setText(SettingsBlock::LoggingFolder, 303, logs.string());
    seed.setU8(SettingsBlock::LoggingEnabled, 1);
    seed.setU8(SettingsBlock::LogAllStates, 1);
    seed.setU8(SettingsBlock::LogTemperatures, 1);
    seed.setI32(SettingsBlock::LogTemperatureInterval, 15);
    if (seed.save() != SettingsBlock::SaveResult::Saved) {
        return false;
    }
    bool ok = true;
    std::string logFile;
    {
        flc::ui::Application program(dir);
        program.setLaserPort(sim.laserPort());
        program.start();
        AppContext& ctx = program.context();
        using LoggerState = flc::logging::EventLogger::State;
        ok = waitFor("readings", [&] { return readingsShown(ctx); }) &&
             waitFor("logging", [&] { return ctx.logger.state() == LoggerState::Active; });
        // The steps go out in order with 400 ms of event processing after each; a refused step
        // makes the rest of the chain skipped.
        for (const char* step : {"key on", "emission on", "alarm 8 on", "warning 3 on"}) {
            ok = ok && sim.control(step).get().rfind("ok", 0) == 0;
            QTest::qWait(400);
        }
        ok = ok && waitFor("alarm", [&] { return ctx.laser.status.alarmCount > 0; });
        QTest::qWait(400);
        ctx.supervisor.setupLoggingClicked();
        ok = ok && grabTo(program, program.view("LoggerForm"), outDir + "/logger-en.png");
        ctx.hideWindow("LoggerForm");
        // The path is kept now because the program is gone when the file is copied below.
        logFile = ctx.logger.filePath();

        // A laser fresh from assembly: no MAC address yet.
        ok = ok && sim.control("access 3").get().rfind("ok", 0) == 0 &&
             sim.control("setting 26 16777215").get().rfind("ok", 0) == 0;
        ctx.windows.engineering.show();
        // The MAC window walks WaitWo, WaitPcb, Ready and, after OK, Stopped; each edit is typed
        // only once its prompt state has come.
        ctx.macAllocation.formActivate(ctx.screen.width, ctx.screen.height);
        ctx.windows.macAddress.show();
        using MacState = flc::service::MacAllocation::State;
        ok = ok &&
             waitFor("WO prompt", [&] { return ctx.macAllocation.state() == MacState::WaitWo; });
        ctx.macAllocation.editText("WoEdit", "123456");
        ok = ok &&
             waitFor("PCB prompt", [&] { return ctx.macAllocation.state() == MacState::WaitPcb; });
        ctx.macAllocation.editText("PcbNoEdit", "Q7CB2043A0117");
        ok = ok && waitFor("ready", [&] { return ctx.macAllocation.state() == MacState::Ready; });
        QTest::qWait(100); // the OK button shows on the next tick
        ctx.macAllocation.okClicked();
        // The allocation gets 20000 ms to reach Stopped, whether it ends in a whole allocation or
        // in the database error.
        ok = ok && waitFor(
                       "allocation", [&] { return ctx.macAllocation.state() == MacState::Stopped; },
                       20000);
        ok = ok && grabTo(program, program.view("MacAddressForm"), outDir + "/mac-address-en.png");
        if (!ok) {
            describe(ctx);
        }
        // requestClose here rather than closeRoutine; the program is destroyed at the end of the
        // block either way.
        program.requestClose();
    }
    sim.stop();
    // The log file as the logger left it, for the documentation.
    std::ifstream in(logFile, std::ios::binary);
    std::ofstream out((outDir + "/event-logger-file.txt").toStdString(), std::ios::binary);
    out << in.rdbuf();
    ok = ok && in.good() && out.good();
    fs::remove_all(dir);
    return ok;
}

/// The Trends window after about two and a half minutes of a laser that emits hard, then less:
/// temperatures rise towards their limits and fall back, the humidity changes on the way.
bool shootTrends(const QString& outDir) {
    q7sim::ServerOptions options;
    options.laserPort = 0;
    options.controlPortEnabled = false;
    q7sim::TcpServer sim(options);
    if (!sim.start().ok) {
        return false;
    }
    // A folder of its own, so this can run alone without touching the other scenes' folder.
    const fs::path dir = fs::temp_directory_path() / "flc-screenshots-trends";
    fs::remove_all(dir);
    fs::create_directories(dir);
    flc::state::SettingsBlock seed;
    seed.load(dir);
    seed.setI32(flc::state::SettingsBlock::PortType, 1);
    seed.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007F);
    if (seed.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        return false;
    }
    bool ok = true;
    {
        flc::ui::Application program(dir);
        program.setLaserPort(sim.laserPort());
        program.start();
        AppContext& ctx = program.context();
        const auto control = [&sim](const char* line) {
            return sim.control(line).get().rfind("ok", 0) == 0;
        };
        const auto run = [](int ms) { QTest::qWait(ms); };
        // The limits the laser has stored must be known first, since the trend picture is drawn
        // towards them.
        ok = waitFor("readings", [&] { return readingsShown(ctx); }) &&
             waitFor("stored limits", [&] { return ctx.laser.alarms.thresholdsKnown(); }) &&
             control("external-setpoint on") && control("ext-power 950") && control("emission on");
        ctx.trends.showClicked();
        // 80 s of hard emission, 30 s after the humidity change and 40 s at lower power make the
        // 150 s, about two and a half minutes, in the picture; the waits run even when a control
        // command failed.
        run(80000);
        ok = ok && control("humidity 55");
        run(30000);
        ok = ok && control("ext-power 300");
        run(40000);
        ok = ok && grabTo(program, program.view("Q7TrendsForm"), outDir + "/trends-en.png");
        ctx.closeRoutine();
    }
    sim.stop();
    fs::remove_all(dir);
    return ok;
}

/// A private network with only a loopback card: broadcasts and the boot server's ports stay
/// inside it. Must run before any thread starts.
bool enterPrivateNetwork() {
    // Needs the right to create namespaces; the new network namespace starts with its loopback
    // down.
    if (unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "  cannot make a private network (root needed): %s\n",
                     std::strerror(errno));
        return false;
    }
    // A datagram socket serves only as a handle for the interface ioctls.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the loopback flags, ORs in IFF_UP so the other flags stay as they were, then writes
    // them back.
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    // The socket is closed whether or not the ioctls succeeded.
    if (fd >= 0) {
        close(fd);
    }
    return up;
}

/// The discovery list with three simulated lasers, and the flashing window mid-transfer (the
/// simulator's boot loader drops one acknowledgement, so the transfer pauses where it is).
bool shootNetwork(const QString& outDir) {
    // Three simulators with discovery on, each bound to its own loopback address with its own
    // serial; the program's link goes to the first one.
    std::vector<std::unique_ptr<q7sim::TcpServer>> lasers;
    const std::pair<const char*, const char*> found[] = {
        {"127.0.0.1", "240123"}, {"127.0.0.7", "231187"}, {"127.0.0.3", "250042"}};
    for (const auto& [address, serial] : found) {
        q7sim::ServerOptions o;
        o.bindAddress = address;
        o.discovery = true;
        o.laserPort = 0;
        o.controlPortEnabled = false;
        o.laser.serial = serial;
        lasers.push_back(std::make_unique<q7sim::TcpServer>(o));
        if (!lasers.back()->start().ok) {
            return false;
        }
    }
    q7sim::TcpServer& sim = *lasers.front();
    const fs::path dir = fs::temp_directory_path() / "flc-screenshots-network";
    fs::remove_all(dir);
    fs::create_directories(dir);
    flc::state::SettingsBlock seed;
    seed.load(dir);
    seed.setI32(flc::state::SettingsBlock::PortType, 1);
    seed.setU32(flc::state::SettingsBlock::LaserIpAddress, 0x0100007F);
    if (seed.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        return false;
    }
    // A 70000-byte pattern of i * 13 wrapped to a byte: i = 20 gives 260, stored as 4.
    std::vector<std::uint8_t> payload(70'000);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 13);
    }
    const fs::path firmware = dir / "q7-ethernet-2.5.0.vrkbin";
    // Wrapped as writeWrappedFirmware builds it, with 'K' as the third letter.
    flc::test::writeWrappedFirmware(firmware, payload);
    bool ok = true;
    {
        flc::ui::Application program(dir);
        program.setLaserPort(sim.laserPort());
        program.start();
        AppContext& ctx = program.context();
        auto& grid = ctx.windows.gridSelect;
        ok = waitFor("readings", [&] { return readingsShown(ctx); });
        ctx.discovery.findClicked();
        // Searching must have ended with exactly three items, the first starting "001", before the
        // picture is taken.
        ok = ok && waitFor("three lasers listed", [&] {
                 return !ctx.discovery.searching() && grid["ListBox"].items.size() == 3 &&
                        grid["ListBox"].items[0].rfind("001", 0) == 0;
             });
        ok = ok && grabTo(program, program.view("GridSelectForm"), outDir + "/discovery-en.png");
        ctx.discovery.rescueClicked();
        // The serial typed is the second simulator's, followed by a static address, mask and
        // gateway entered field by field.
        ctx.remoteIp.editKeyUp("SerialNoEdit", "231187");
        for (const auto& [edit, text] : {std::pair{"StaticIpEditA", "192"},
                                         {"StaticIpEditB", "168"},
                                         {"StaticIpEditC", "10"},
                                         {"StaticIpEditD", "20"},
                                         {"StaticIpMaskEditA", "255"},
                                         {"StaticIpMaskEditB", "255"},
                                         {"StaticIpMaskEditC", "255"},
                                         {"StaticIpMaskEditD", "0"},
                                         {"StaticIpGatewayEditA", "192"},
                                         {"StaticIpGatewayEditB", "168"},
                                         {"StaticIpGatewayEditC", "10"},
                                         {"StaticIpGatewayEditD", "1"}}) {
            ctx.remoteIp.editKeyUp(edit, text);
        }
        ok = ok && grabTo(program, program.view("RemoteIpForm"), outDir + "/remote-ip-en.png");
        ctx.remoteIp.closeClicked();
        ctx.discovery.closeClicked();

        ok = ok && sim.control("access 3").get().rfind("ok", 0) == 0 &&
             sim.control("boot drop-ack 70").get().rfind("ok", 0) == 0;
        ctx.supervisor.flashEthernetClicked();
        // The file dialog is Qt's own offscreen: choose the file in it as a user would.
        QTimer::singleShot(300, [&firmware] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    dialog->selectFile(QString::fromStdString(firmware.string()));
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            }
        });
        ctx.flashing.controlButtonClicked();
        ctx.flashing.controlButtonClicked();
        auto& bar = ctx.windows.flashBoot["ProgressBar"];
        // Progress of 40 or more counts as half-way; the picture is taken mid-transfer, then the
        // transfer is waited for until FlashDone.
        ok = ok && waitFor("the transfer half-way", [&] { return bar.selection >= 40; });
        ok = ok && grabTo(program, program.view("FlashBootForm"), outDir + "/flashing-en.png");
        ok = ok && waitFor("the transfer's end", [&] {
                 return ctx.flashing.state() == flc::net::Flashing::State::FlashDone;
             });
        ctx.flashing.closeClicked();
        ctx.closeRoutine();
    }
    fs::remove_all(dir);
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    // Offscreen rendering needs no display; an overwrite flag of 0 keeps a platform already set in
    // the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The private network must be entered before QApplication exists, since the namespace change
    // has to come before any thread starts.
    if (argc > 2 && std::string(argv[2]) == "network" && !enterPrivateNetwork()) {
        return 1;
    }
    QApplication app(argc, argv);
    // The first argument names the output folder, "docs" by default; mkpath also creates missing
    // parent folders.
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(outDir);
    // The network scenes run only in this mode, inside the private network, and nothing else runs
    // with them.
    if (argc > 2 && std::string(argv[2]) == "network") { // needs its own network: alone
        const bool ok = shootNetwork(outDir);
        std::fprintf(stderr, "%s discovery-en.png, remote-ip-en.png, flashing-en.png\n",
                     ok ? "wrote" : "FAILED");
        return ok ? 0 : 1;
    }
    if (argc > 2 && std::string(argv[2]) == "trends") { // the slow one alone
        const bool ok = shootTrends(outDir);
        std::fprintf(stderr, "%s trends-en.png\n", ok ? "wrote" : "FAILED");
        return ok ? 0 : 1;
    }
    // Idle, emitting, alarm and no-link pictures; the simulator commands in each entry produce the
    // state its Shows value waits for.
    const std::vector<Scene> scenes = {
        {"operator-idle-en.png", 0, true, {}, Shows::Idle},
        {"operator-idle-zh.png", 1, true, {}, Shows::Idle},
        {"operator-emitting-en.png",
         0,
         true,
         {"key on", "emission on", "modulation on"},
         Shows::Emitting},
        {"operator-alarms-en.png", 0, true, {"alarm 8 on", "warning 3 on"}, Shows::Alarms},
        {"operator-alarms-zh.png", 1, true, {"alarm 8 on", "warning 3 on"}, Shows::Alarms},
        {"operator-nocomms-en.png", 0, false, {}, Shows::NoLink},
        {"operator-nocomms-zh.png", 1, false, {}, Shows::NoLink},
    };
    int failures = 0;
    // Every scene runs even after a failure; each result is printed and the failures are counted.
    for (const auto& s : scenes) {
        const bool ok = shoot(s, outDir);
        std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", s.file);
        failures += ok ? 0 : 1;
    }
    const bool service = shootServiceWindows(outDir);
    std::fprintf(stderr, "%s engineering, supervisor, access level and master passcode windows\n",
                 service ? "wrote" : "FAILED");
    failures += service ? 0 : 1;
    const bool logging = shootLoggerAndMac(outDir);
    std::fprintf(stderr, "%s logging options, MAC allocation windows and a log file\n",
                 logging ? "wrote" : "FAILED");
    failures += logging ? 0 : 1;
    // The default run also takes the slow trends picture, after all the others.
    const bool trends = shootTrends(outDir);
    std::fprintf(stderr, "%s trends-en.png\n", trends ? "wrote" : "FAILED");
    failures += trends ? 0 : 1;
    // Exit status 1 if any picture or group of pictures failed.
    return failures == 0 ? 0 : 1;
}
