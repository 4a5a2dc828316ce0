// Passcodes typed and answered in a session reach no file: the program (its trace, its
// window's bundle, the event logger's file, the settings file) and flc (its trace, its bundle)
// against a simulated laser whose passcodes the test chose.
#include "service/MasterPasscode.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include "FlcRun.h"
#include "TcpServer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace flc {
namespace {

namespace fs = std::filesystem;
using state::SettingsBlock;

/// Levels 1 to 3; characters that no reading or counter of a session is made of.
const std::string kSupervisor = "k3Zq";
const std::string kService = "Wv8j";
const std::string kManufacturer = "p4Yx";

// Builds the form a trace writes bytes in: each character becomes two uppercase hex digits,
// separated by single spaces, so a code made of 'A' and 'B' gives "41 42"; byte holds an optional
// space, two digits and the terminator.
std::string hexForm(const std::string& code) {
    std::string out;
    for (const char c : code) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", out.empty() ? "" : " ",
                      static_cast<unsigned char>(c));
        out += byte;
    }
    return out;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, so it
// matches nothing.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SecretsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so separate test processes running at once do
        // not share or delete each other's files.
        dir = fs::temp_directory_path() / ("flc-e2e-secrets-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "program");
        fs::create_directories(dir / "logs");
        fs::create_directories(dir / "flc");
        q7sim::ServerOptions options;
        // The simulator's actual laser port is read back later through sim->laserPort() and passed
        // to both the program and flc.
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sim = std::make_unique<q7sim::TcpServer>(options);
        ASSERT_TRUE(sim->start().ok);
        // Each passcode level is set on the simulator through its control channel before anything
        // connects; a reply that does not begin with "ok" stops the test here.
        for (const auto& [level, code] : {std::pair{"supervisor", kSupervisor},
                                          {"service", kService},
                                          {"manufacturer", kManufacturer}}) {
            ASSERT_EQ(control(std::string("passcode ") + level + " " + code).rfind("ok", 0), 0U);
        }
    }

    void TearDown() override {
        sim->stop();
        fs::remove_all(dir);
    }

    // Blocks until the simulator answers the control line.
    std::string control(const std::string& line) { return sim->control(line).get(); }

    /// Every file under the test's folder that holds one of the secrets, as text or as the
    /// bytes a trace writes; tar archives are read as they are (their members are stored).
    std::vector<std::string> leaks() const {
        std::vector<std::string> found;
        // The master passcode is scanned for alongside the three level passcodes chosen above.
        const std::string secrets[] = {kSupervisor, kService, kManufacturer,
                                       std::string(service::masterPasscode())};
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const std::string data = contents(entry.path());
            for (const std::string& secret : secrets) {
                // Each secret is searched for both verbatim and in its spaced hex form, and each
                // hit is reported as the path and the form that matched.
                for (const std::string& form : {secret, hexForm(secret)}) {
                    if (data.find(form) != std::string::npos) {
                        found.push_back(entry.path().string() + ": \"" + form + "\"");
                    }
                }
            }
        }
        return found;
    }

    fs::path dir;
    std::unique_ptr<q7sim::TcpServer> sim;
};

TEST_F(SecretsE2E, NoPasscodeTypedOrAnsweredReachesAFileOfTheProgramOrFlc) {
    const fs::path home = dir / "program";
    {
        // The settings file is written and closed in its own scope before the program is created,
        // so the program's first start already uses Ethernet with logging into the logs folder.
        SettingsBlock seed;
        seed.load(home);
        seed.setI32(SettingsBlock::PortType, 1);
        seed.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        seed.setText(SettingsBlock::LoggingFolder, 303, (dir / "logs").string());
        seed.setU8(SettingsBlock::LoggingEnabled, 1);
        ASSERT_EQ(seed.save(), SettingsBlock::SaveResult::Saved);
    }
    {
        // The program lives in this scope, so it is destroyed before flc runs and before any file
        // is scanned.
        ui::Application program(home);
        program.setLaserPort(sim->laserPort());
        std::string error;
        ASSERT_TRUE(program.setTraceFile((home / "session.trace").string(), error)) << error;
        program.start();
        app::AppContext& ctx = program.context();
        const auto waitFor = [](const std::function<bool()>& ready) {
            return QTest::qWaitFor(ready, 20000);
        };
        // The event logger's file must be open before any passcode is typed, so the scan covers
        // what the logger wrote during the logins.
        ASSERT_TRUE(waitFor([&] { return ctx.logger.fileOpen(); }));

        // Typed into the access level window.
        ctx.accessWindow.showClicked();
        ctx.accessWindow.passcodeEdited(kSupervisor);
        ctx.accessWindow.submitClicked();
        ASSERT_TRUE(waitFor([&] { return ctx.accessLevel == 1; }));
        // The master passcode, typed with the key switch open, has the laser answer all three.
        ASSERT_EQ(control("key off").rfind("ok", 0), 0U);
        ASSERT_TRUE(waitFor([&] { return !ctx.laser.status.keySwitchClosed; }));
        ctx.accessWindow.showClicked();
        ctx.accessWindow.passcodeEdited(std::string(service::masterPasscode()));
        ctx.accessWindow.submitClicked();
        // If the panel never shows the result, the failure message includes the panel text and the
        // start of the session trace.
        ASSERT_TRUE(waitFor([&] {
            return ctx.windows.accessLevel["AccessResultPanel"].text == "Passcodes Displayed";
        })) << ctx.windows.accessLevel["AccessResultPanel"].text
            << "\n"
            << contents(home / "session.trace").substr(0, 200000);
        // Each of the three passcode rows is viewed, then rendered, so the service passcode is on
        // screen; the window state may hold it, but no file may.
        for (std::size_t row = 0; row < 3; ++row) {
            ctx.masterPasscodes.viewClicked(row, true);
        }
        program.renderAll();
        EXPECT_EQ(ctx.windows.masterPasscodeDisplay["PasscodeServicePanel"].text, kService);
        // Logging in with the third row must raise the access level to 3.
        ctx.masterPasscodes.loginClicked(2);
        ASSERT_TRUE(waitFor([&] { return ctx.accessLevel == 3; }));

        ASSERT_EQ(program.writeDiagnosticBundle((home / "bundle.tar").string()).status,
                  service::BundleResult::Status::Written);
        program.requestClose();
    }

    // flc receives the supervisor passcode on standard input, followed by a newline, rather than
    // on its command line.
    const test::FlcRun run =
        test::runFlc(dir / "flc",
                     {"--ethernet", "127.0.0.1:" + std::to_string(sim->laserPort()), "--trace",
                      (dir / "flc" / "flc.trace").string(), "--login", "supervisor", "bundle",
                      (dir / "flc" / "b.tar").string()},
                     kSupervisor + "\n");
    ASSERT_EQ(run.code, cli::ExitCode::Done) << run.err;

    // The traces still show each login happened, masked; the files are all there.
    const std::string masked = " TX Login 1B 05 09 58 58 58 58 0D ";
    // Both traces must still contain the Login request in its masked form, so an absent secret
    // means it was masked, not that the login was never traced.
    for (const fs::path& trace : {home / "session.trace", dir / "flc" / "flc.trace"}) {
        EXPECT_NE(contents(trace).find(masked), std::string::npos) << trace;
    }
    EXPECT_NE(contents(home / "session.trace").find(" TX GetPasscodes 1B 05 08 58 58 58 58 0D "),
              std::string::npos);
    // The bundles and the settings file must exist, or the scan would pass trivially on files that
    // were never written.
    for (const fs::path& file :
         {home / "bundle.tar", dir / "flc" / "b.tar", home / SettingsBlock::kFileName}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // The masked line is found directly inside the tar files, which is what lets the scan read
    // archives as plain bytes.
    EXPECT_NE(contents(home / "bundle.tar").find(masked), std::string::npos);
    EXPECT_NE(contents(dir / "flc" / "b.tar").find(masked), std::string::npos);
    EXPECT_FALSE(fs::is_empty(dir / "logs"));

    const std::vector<std::string> found = leaks();
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

} // namespace
} // namespace flc
