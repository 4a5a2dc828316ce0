// The flc tool end to end: every job against the simulator on loopback, run in-process through
// the same entry point as the binary, with its refusals and exit codes; the binary itself for
// standard input and the replay of a recorded trace.
#include "cli/Flc.h"
#include "e2e/FlcRun.h"
#include "service/MemoryFile.h"
#include "state/SettingsBlock.h"

#include "PtyServer.h"
#include "ReplayServer.h"
#include "TcpServer.h"
#include "TraceReplay.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace flc::test {
namespace {

namespace fs = std::filesystem;
using cli::ExitCode;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Standard output of a shell command (tar, to read the bundle as anyone would).
std::string shell(const std::string& command) {
    std::string out;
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

class CliE2E : public ::testing::Test {
protected:
    void SetUp() override {
        q7sim::ServerOptions options;
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sim = std::make_unique<q7sim::TcpServer>(options);
        const auto started = sim->start();
        ASSERT_TRUE(started.ok) << started.error;
        dir = fs::temp_directory_path() /
              ("flc-cli-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override {
        sim->stop();
        fs::remove_all(dir);
    }

    std::string control(const std::string& line) { return sim->control(line).get(); }
    [[nodiscard]] std::string link() const {
        return "127.0.0.1:" + std::to_string(sim->laserPort());
    }

    /// One flc run against the simulator; `input` is standard input (passcodes, answers).
    FlcRun flc(std::vector<std::string> args, const std::string& input = {},
               std::ostream* out = nullptr) {
        args.insert(args.begin(), {"--ethernet", link()});
        return run(args, input, out);
    }

    FlcRun run(const std::vector<std::string>& args, const std::string& input = {},
               std::ostream* out = nullptr) {
        return runFlc(dir, args, input, out);
    }

    std::unique_ptr<q7sim::TcpServer> sim;
    fs::path dir;
};

TEST_F(CliE2E, StatusShowsTheDecodedLaserAsTextAndJson) {
    const FlcRun text = flc({"status"});
    ASSERT_EQ(text.code, ExitCode::Done) << text.err;
    for (const char* line :
         {"State:        IDLE\n", "Key switch:   on\n", "Set-point:    50.0 % (250.0 W)\n",
          "Alarms:       none\n", "Rated power:  500 W, water-cooled\n", "Firmware:     66",
          "Access level: Operator\n"}) {
        EXPECT_TRUE(contains(text.out, line)) << line << " in\n" << text.out;
    }
    // A full turn of the analogue channels: every sensor of a water-cooled laser has a reading.
    for (const char* sensor : {"psu", "esm", "optical_module", "ambient", "water"}) {
        EXPECT_TRUE(contains(text.out, std::string("Temperature:  ") + sensor)) << sensor;
    }

    ASSERT_EQ(control("key off"), "ok");
    ASSERT_EQ(control("alarm 8 on"), "ok");
    const FlcRun json = flc({"status", "--json"});
    ASSERT_EQ(json.code, ExitCode::Done) << json.err;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << "one object, one line";
    EXPECT_TRUE(contains(json.out, "\"key_switch\":false")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"alarms\":[\"PSU Failure\"]")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"rated_power_w\":500")) << json.out;
    const FlcRun watched = flc({"status", "--watch", "--json", "--count", "1"});
    EXPECT_EQ(watched.code, ExitCode::Done) << watched.err;
    EXPECT_EQ(std::count(watched.out.begin(), watched.out.end(), '\n'), 1) << watched.out;
    EXPECT_TRUE(contains(watched.out, "\"key_switch\":false,")) << watched.out;
    EXPECT_TRUE(contains(watched.out, "\"alarms\":[\"PSU Failure\"]")) << watched.out;
    EXPECT_FALSE(contains(watched.out, "temperatures")) << "a watch line leaves them out";
}

/// An output stream that hands each complete line to a waiting test thread.
class LineSink : public std::stringbuf {
public:
    bool waitForLines(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_ >= n; });
    }

protected:
    int sync() override {
        std::lock_guard lock(mutex_);
        const std::string text = str();
        lines_ = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        changed_.notify_all();
        return 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t lines_ = 0;
};

TEST_F(CliE2E, WatchPrintsALineAtEachChange) {
    LineSink sink;
    std::ostream out(&sink);
    FlcRun result;
    std::thread watcher([&] { result = flc({"status", "--watch", "--count", "2"}, {}, &out); });
    ASSERT_TRUE(sink.waitForLines(1));
    ASSERT_EQ(control("key off"), "ok");
    watcher.join();
    EXPECT_EQ(result.code, ExitCode::Done) << result.err;
    std::istringstream lines(sink.str());
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_TRUE(contains(first, "state=IDLE key=on")) << first;
    EXPECT_TRUE(contains(second, "state=KEY OFF key=off")) << second;
}

TEST_F(CliE2E, OperatorCommandsAndTheLasersRefusals) {
    FlcRun r = flc({"power", "45.5%"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Set-point: 45.5 % (227.5 W)\n");
    r = flc({"power", "200W"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Set-point: 40.0 % (200.0 W)\n");

    ASSERT_EQ(control("power-limits 100 800"), "ok");
    r = flc({"power", "90%"});
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "Power greater than allowed maximum!")) << r.err;
    r = flc({"power", "5%"});
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "Power less than allowed minimum!")) << r.err;

    r = flc({"pilot", "on"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Pilot laser: on\n");
    EXPECT_EQ(flc({"pilot", "on"}).out, "Pilot laser: on (already)\n");
    EXPECT_EQ(flc({"pilot", "off"}).code, ExitCode::Done);

    ASSERT_EQ(control("plc on"), "ok");
    r = flc({"power", "30%"});
    EXPECT_EQ(r.code, ExitCode::Refused) << r.out;
    r = flc({"pilot", "on"});
    EXPECT_EQ(r.code, ExitCode::Refused) << r.out;
    ASSERT_EQ(control("plc off"), "ok");

    // Latched after the condition went: cleared. Still there: the laser keeps reporting it.
    ASSERT_EQ(control("alarm 8 on"), "ok");
    ASSERT_EQ(control("alarm 8 off"), "ok");
    r = flc({"clear-alarms"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Alarms cleared\n");
    ASSERT_EQ(control("alarm 11 on"), "ok");
    r = flc({"clear-alarms"});
    EXPECT_EQ(r.code, ExitCode::Refused) << r.out;
    EXPECT_TRUE(contains(r.err, "Alarm condition persists")) << r.err;
}

TEST_F(CliE2E, LoginAndSettingsByIndexAndByName) {
    FlcRun r = flc({"setting", "get", "14"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "14 Safety Delay (Milliseconds): 3000\n");
    r = flc({"setting", "get", "safety delay (MILLISECONDS)"});
    EXPECT_EQ(r.out, "14 Safety Delay (Milliseconds): 3000\n") << r.err;

    // The laser holds the level per connection: a bare write is refused, one logged in works.
    r = flc({"setting", "set", "14", "2500"});
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "not written: Insufficient access level")) << r.err;
    r = flc({"--login", "supervisor", "setting", "set", "14", "2500"}, "1357\n");
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(flc({"setting", "get", "14"}).out, "14 Safety Delay (Milliseconds): 2500\n");
    r = flc({"--login", "supervisor", "setting", "set", "14", "99999"}, "1357\n");
    EXPECT_EQ(r.code, ExitCode::Refused);
    // Read-protected: the Manufacturer's word.
    r = flc({"setting", "get", "18"});
    EXPECT_EQ(r.code, ExitCode::Refused) << r.out;

    r = flc({"login", "service"}, "2468\n");
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Access level: Service Engineer\n") << r.err;
    r = flc({"login", "service"}, "1111\n");
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "Bad Passcode")) << r.err;
    // The supervisor's passcode is good but does not reach the Service Engineer's level.
    r = flc({"login", "service"}, "1357\n");
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "grants only the level Supervisor")) << r.err;
    r = flc({"login", "service"});
    EXPECT_EQ(r.code, ExitCode::BadInput) << "no passcode on standard input";
}

TEST_F(CliE2E, BackupRestoreShowsTheDifferenceAsksWritesAndReadsBack) {
    const std::string file = (dir / "limits.bin").string();
    FlcRun r = flc({"backup", file});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    const auto saved = service::MemoryFile::load(file);
    ASSERT_EQ(saved.status, service::MemoryFile::Status::Ok);
    EXPECT_EQ(saved.image.values[14], 3000);
    EXPECT_EQ(saved.image.values[2], 650);

    ASSERT_EQ(control("setting 14 4000"), "ok");
    ASSERT_EQ(control("setting 2 700"), "ok");
    r = flc({"restore", file, "--dry-run"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_TRUE(contains(r.out, "  Safety Delay: 4000 -> 3000\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "  ESM Temperature Alarm: 700 -> 650\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "PSU Temperature Alarm")) << "unchanged values are not listed";
    EXPECT_EQ(flc({"setting", "get", "14"}).out, "14 Safety Delay (Milliseconds): 4000\n");

    r = flc({"--login", "manufacturer", "restore", file}, "9753\nn\n");
    EXPECT_EQ(r.code, ExitCode::Cancelled);
    EXPECT_EQ(flc({"setting", "get", "14"}).out, "14 Safety Delay (Milliseconds): 4000\n");

    // At the Supervisor's level the laser refuses the limits it keeps for engineers.
    r = flc({"--login", "supervisor", "restore", file, "--yes"}, "1357\n");
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "ESM Temperature Alarm (setting 2) refused: Insufficient"))
        << r.err;

    r = flc({"--login", "manufacturer", "restore", file}, "9753\ny\n");
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_TRUE(contains(r.out, "Written and read back")) << r.out;
    EXPECT_EQ(flc({"setting", "get", "14"}).out, "14 Safety Delay (Milliseconds): 3000\n");
    EXPECT_EQ(flc({"setting", "get", "2"}).out, "2 ESM Heat Sink Alarm Temp: 650\n");

    // The on-time counters run on, so only the fixed values are sure to match now.
    r = flc({"restore", file, "--dry-run"});
    EXPECT_EQ(r.code, ExitCode::Done);
    EXPECT_FALSE(contains(r.out, "Safety Delay")) << r.out;
    EXPECT_FALSE(contains(r.out, "ESM Temperature Alarm")) << r.out;

    std::ofstream(dir / "short.bin") << "not a memory file";
    EXPECT_EQ(flc({"restore", (dir / "short.bin").string()}).code, ExitCode::BadInput);
    EXPECT_EQ(flc({"restore", (dir / "missing.bin").string()}).code, ExitCode::FileError);
    EXPECT_EQ(flc({"backup", (dir / "no" / "such" / "folder.bin").string()}).code,
              ExitCode::FileError);
}

TEST_F(CliE2E, LogDownloadsEveryRecordAsCsv) {
    const fs::path csv = dir / "log.csv";
    const FlcRun r = flc({"log", "--csv", csv.string()});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Wrote 2004 event log records to " + csv.string() + "\n");
    const std::string text = slurp(csv);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Entry,On Time,Emit Time,Reason,State,Info");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2005);
    EXPECT_TRUE(contains(text, "\n2004,")) << "the last record";

    // On a terminal, a progress bar on standard error that ends full.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::Console console(in, out, err);
    console.errTerminal = true;
    cli::Environment env;
    env.settingsDir = dir;
    ASSERT_EQ(cli::run({"--ethernet", link(), "log"}, console, env), ExitCode::Done);
    EXPECT_TRUE(contains(err.str(), "\rEvent log [" + std::string(40, '#') + "] 2004/2004\n"))
        << err.str().substr(err.str().size() - std::min<std::size_t>(err.str().size(), 200));
    EXPECT_TRUE(contains(err.str(), "\rEvent log [")) << "shown while it runs";

    const FlcRun stdoutRun = flc({"log"});
    ASSERT_EQ(stdoutRun.code, ExitCode::Done);
    EXPECT_EQ(stdoutRun.out, text);

    // Old firmware logs text lines: one column.
    ASSERT_EQ(control("firmware 50"), "ok");
    ASSERT_EQ(control("log clear"), "ok");
    ASSERT_EQ(control("log fill 3"), "ok");
    const FlcRun lines = flc({"log"});
    ASSERT_EQ(lines.code, ExitCode::Done) << lines.err;
    EXPECT_EQ(lines.out.substr(0, 5), "Line\n");
    EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 4) << lines.out;
}

TEST_F(CliE2E, BadInputNoLinkAndHelpHaveTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        ExitCode code;
        const char* says;
    };
    const std::string closed = "127.0.0.1:1";
    const std::vector<Case> cases = {
        {{}, ExitCode::BadInput, "no job given"},
        {{"frobnicate"}, ExitCode::BadInput, "unknown job 'frobnicate'"},
        {{"status", "--frob"}, ExitCode::BadInput, "unknown option '--frob'"},
        {{"power", "--json", "10%"},
         ExitCode::BadInput,
         "--json belongs to the status and discover jobs"},
        {{"--login", "wizard", "status"}, ExitCode::BadInput, "unknown access level"},
        {{"--ethernet", closed, "--timeout", "1", "status"},
         ExitCode::NoLink,
         "no answer from the laser on Ethernet 127.0.0.1:1 within 1 s (tcp: connection failed)"},
        {{"--ethernet", "127.0.0", "status"}, ExitCode::BadInput, "four numbers"},
        {{"--serial", (dir / "ttyNone").string(), "--timeout", "1", "status"},
         ExitCode::NoLink,
         "(serial: COM 1: no such device.)"},
        {{"--serial", "/dev/null", "--baud", "1200", "status"}, ExitCode::BadInput, "1200 baud"},
        {{"--ethernet", link(), "power", "lots"}, ExitCode::BadInput, "is not a power"},
        {{"--ethernet", link(), "pilot", "maybe"}, ExitCode::BadInput, "'on' or 'off'"},
        {{"--ethernet", link(), "setting", "get", "Frobs"},
         ExitCode::BadInput,
         "no setting is named 'Frobs'"},
        {{"--ethernet", link(), "setting", "set", "14", "12abc"},
         ExitCode::BadInput,
         "not a 32-bit integer"},
        {{"--ethernet", link(), "--trace", (dir / "no" / "t.txt").string(), "status"},
         ExitCode::FileError,
         "cannot write the trace file"},
    };
    for (const Case& c : cases) {
        const FlcRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.args) << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << testing::PrintToString(c.args) << "\n" << r.err;
    }
    FlcRun help = run({"--help"});
    EXPECT_EQ(help.code, ExitCode::Done);
    EXPECT_TRUE(contains(help.out, "restore FILE [--yes] [--dry-run]")) << help.out;
    help = run({"restore", "--help"});
    EXPECT_TRUE(contains(help.out, "usage: flc [LINK] [OPTIONS] restore FILE")) << help.out;

    // The laser goes silent in the middle: the job says the link is gone.
    ASSERT_EQ(control("fault drop 1000000"), "ok");
    const FlcRun silent = flc({"--timeout", "1", "status"});
    EXPECT_EQ(silent.code, ExitCode::NoLink);
}

TEST_F(CliE2E, BundleHoldsWhatSupportAsksForFirst) {
    std::ofstream(dir / "Q7Settings.ini", std::ios::binary) << std::string(2320, '\0');
    const fs::path bundle = dir / "support.tar";
    FlcRun r = flc({"bundle", bundle.string()});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    const std::string list = shell("tar -tf '" + bundle.string() + "'");
    for (const char* member : {"flc-diagnostics/Q7Settings.ini", "flc-diagnostics/identity.txt",
                               "flc-diagnostics/versions.txt", "flc-diagnostics/trace.txt",
                               "flc-diagnostics/event-log.csv", "flc-diagnostics/link-events.txt",
                               "flc-diagnostics/contents.txt"}) {
        EXPECT_TRUE(contains(list, member)) << member << " in\n" << list;
    }
    const auto member = [&](const std::string& name) {
        return shell("tar -xOf '" + bundle.string() + "' flc-diagnostics/" + name);
    };
    EXPECT_EQ(member("Q7Settings.ini").size(), 2320U);
    EXPECT_TRUE(contains(member("identity.txt"), "Rated power: 500 W"));
    EXPECT_TRUE(contains(member("versions.txt"), "Laser firmware: 66"));
    EXPECT_TRUE(contains(member("trace.txt"), " RX GetVersion 1B"));
    EXPECT_EQ(member("event-log.csv").substr(0, 5), "Entry");
    EXPECT_TRUE(contains(member("link-events.txt"), "laser: state IDLE"))
        << member("link-events.txt");
    EXPECT_TRUE(contains(member("contents.txt"), "left out: the event logger has no file open"));

    // No laser: the program's own part is still written, and the exit code says what is missing.
    const fs::path offline = dir / "offline.tar";
    r = run({"--ethernet", "127.0.0.1:1", "--timeout", "1", "bundle", offline.string()});
    EXPECT_EQ(r.code, ExitCode::NoLink);
    const std::string contents =
        shell("tar -xOf '" + offline.string() + "' flc-diagnostics/contents.txt");
    EXPECT_TRUE(contains(contents, "identity.txt               left out: the laser did not answer"))
        << contents;
    EXPECT_TRUE(contains(contents, "Q7Settings.ini             2320 bytes")) << contents;
}

TEST_F(CliE2E, ATracedSessionReplaysToTheSameDecodedState) {
    ASSERT_EQ(control("key off"), "ok");
    ASSERT_EQ(control("warning 5 on"), "ok");
    ASSERT_EQ(control("serial RPL0042"), "ok");
    const fs::path trace = dir / "session.trace";
    const FlcRun recorded = flc({"--trace", trace.string(), "status", "--json"});
    ASSERT_EQ(recorded.code, ExitCode::Done) << recorded.err;
    EXPECT_TRUE(contains(recorded.out, "\"model\":\"Q7050W RPL0042\"")) << recorded.out;
    sim->stop();

    q7sim::TraceReplay replay;
    ASSERT_EQ(replay.load(trace.string()), "");
    q7sim::ReplayServer server(std::move(replay), "127.0.0.1", 0);
    ASSERT_EQ(server.start(), "");
    const FlcRun replayed =
        run({"--ethernet", "127.0.0.1:" + std::to_string(server.port()), "status", "--json"});
    ASSERT_EQ(replayed.code, ExitCode::Done) << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
}

/// The one pseudo-terminal the simulator serves, as COM 1.
class OnePort final : public link::PortDirectory {
public:
    explicit OnePort(std::string path) : path_(std::move(path)) {}
    [[nodiscard]] std::vector<link::PortInfo> scan() const override { return {{1, path_, {}}}; }

private:
    std::string path_;
};

TEST_F(CliE2E, SerialLinkGivenOrSavedCarriesTheJobs) {
    sim->stop();
    q7sim::PtyOptions o;
    o.laserPath = (dir / "ttyLaser").string();
    q7sim::PtyServer pty(o);
    ASSERT_EQ(pty.start(), "");

    FlcRun r = run({"--serial", o.laserPath, "--baud", "38400", "status", "--json"});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_TRUE(contains(r.out, "\"state\":\"IDLE\"")) << r.out;
    r = run({"--serial", o.laserPath, "power", "12.5%"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Set-point: 12.5 % (62.5 W)\n");

    // No link option: the serial port the desktop program saved, found by its COM number.
    state::SettingsBlock saved;
    (void)saved.load(dir);
    saved.setI32(state::SettingsBlock::PortType, link::kPortSerial);
    saved.setI32(state::SettingsBlock::SerialPortNumber, 1);
    saved.setI32(state::SettingsBlock::BaudIndex, 6);
    ASSERT_EQ(saved.save(), state::SettingsBlock::SaveResult::Saved);
    const std::string before = slurp(dir / state::SettingsBlock::kFileName);
    OnePort port(o.laserPath);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::Console console(in, out, err);
    cli::Environment env;
    env.settingsDir = dir;
    env.ports = &port;
    EXPECT_EQ(cli::run({"setting", "get", "14"}, console, env), ExitCode::Done) << err.str();
    EXPECT_EQ(out.str(), "14 Safety Delay (Milliseconds): 3000\n");
    EXPECT_EQ(slurp(dir / state::SettingsBlock::kFileName), before) << "flc never saves it";
    pty.stop();
}

/// The binaries themselves: the passcode from standard input, the exit code to the shell, and
/// q7sim --replay from the command line.
TEST_F(CliE2E, BinariesTakeThePasscodeOnStandardInputAndReplayATrace) {
    QProcess tool;
    tool.start(QStringLiteral(FLC_TOOL_PATH),
               {"--ethernet", QString::fromStdString(link()), "--settings",
                QString::fromStdString(dir.string()), "--trace",
                QString::fromStdString((dir / "t.trace").string()), "login", "supervisor"});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("1357\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    sim->stop();

    QProcess replay;
    replay.start(QStringLiteral(Q7SIM_PATH),
                 {"--replay", QString::fromStdString((dir / "t.trace").string()), "--port", "0"});
    ASSERT_TRUE(replay.waitForReadyRead(10000));
    const std::string banner = replay.readLine().toStdString();
    ASSERT_TRUE(contains(banner, "q7sim: replaying")) << banner;
    const std::string port = banner.substr(banner.rfind(':') + 1);
    tool.start(QStringLiteral(FLC_TOOL_PATH),
               {"--ethernet",
                QString::fromStdString("127.0.0.1:" + port.substr(0, port.find('\n'))),
                "--settings", QString::fromStdString(dir.string()), "login", "supervisor"});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("1357\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    replay.terminate();
    ASSERT_TRUE(replay.waitForFinished(5000));

    // The desktop program takes --trace too, and will not run without the trace it was asked for.
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.string()));
    program.start(QStringLiteral(FLC_PROGRAM_PATH),
                  {"--trace", QString::fromStdString((dir / "no" / "t.trace").string())});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(
        contains(program.readAllStandardError().toStdString(), "cannot write the trace file"));
}

} // namespace
} // namespace flc::test
