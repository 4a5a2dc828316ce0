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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

/// Stands between flc and the simulator on loopback and, from a cued request on, keeps the
/// laser's answers back or closes the connection: a laser that falls silent or a cable pulled
/// in the middle of a job.
class LinkProxy {
public:
    enum class Cue { Pass, DropOneAnswer, Silent, CloseAndRefuse };

    explicit LinkProxy(std::uint16_t laserPort) : laserPort_(laserPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 4) != 0) {
            return;
        }
        socklen_t length = sizeof a;
        (void)::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;
    ~LinkProxy() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int* fd : {&listen_, &client_, &upstream_}) {
            closeFd(*fd);
        }
    }

    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    /// Takes effect at the first request of `code` (whose first parameter byte is `first`, when
    /// given) that passes after this call.
    void cue(Cue c, std::uint8_t code, std::optional<std::uint8_t> first = {}) {
        std::lock_guard lock(mutex_);
        cue_ = c;
        code_ = code;
        first_ = first;
        armed_ = true;
    }
    [[nodiscard]] int connections() const { return connections_; }
    [[nodiscard]] int requests() const { return requests_; }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    void accept() {
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        closeFd(client_);
        closeFd(upstream_);
        client_ = fd;
        upstream_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(laserPort_);
        if (::connect(upstream_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            closeFd(upstream_);
            closeFd(client_);
            return;
        }
        fromClient_.clear();
        droppingAnswer_ = false;
        ++connections_;
    }

    /// Whole request frames from the client, each checked against the cue before it passes.
    void requestsFromClient(std::span<const std::uint8_t> bytes) {
        fromClient_.insert(fromClient_.end(), bytes.begin(), bytes.end());
        while (!fromClient_.empty()) {
            if (fromClient_[0] != 0x1B) {
                fromClient_.erase(fromClient_.begin());
                continue;
            }
            if (fromClient_.size() < 2 || fromClient_.size() < fromClient_[1] + 4U) {
                return;
            }
            const std::size_t length = fromClient_[1] + 4U;
            const std::vector<std::uint8_t> frame(fromClient_.begin(),
                                                  fromClient_.begin() + static_cast<long>(length));
            fromClient_.erase(fromClient_.begin(), fromClient_.begin() + static_cast<long>(length));
            ++requests_;
            droppingAnswer_ = false;
            std::lock_guard lock(mutex_);
            if (armed_ && frame.size() > 3 && frame[2] == code_ &&
                (!first_ || frame[3] == *first_)) {
                armed_ = false;
                switch (cue_) {
                case Cue::DropOneAnswer:
                    droppingAnswer_ = true;
                    break;
                case Cue::Silent:
                    silent_ = true;
                    break;
                case Cue::CloseAndRefuse:
                    for (int* fd : {&listen_, &client_, &upstream_}) {
                        closeFd(*fd);
                    }
                    return;
                case Cue::Pass:
                    break;
                }
            }
            if (upstream_ >= 0) {
                (void)::send(upstream_, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
        }
    }

    void run() {
        std::array<std::uint8_t, 4096> buffer{};
        while (!stop_) {
            std::array<pollfd, 3> fds{};
            nfds_t n = 0;
            for (const int fd : {listen_, client_, upstream_}) {
                if (fd >= 0) {
                    fds[n++] = {fd, POLLIN, 0};
                }
            }
            if (::poll(fds.data(), n, 20) <= 0) {
                continue;
            }
            for (nfds_t i = 0; i < n; ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                const int fd = fds[i].fd;
                if (fd == listen_) {
                    accept();
                    continue;
                }
                if (fd != client_ && fd != upstream_) {
                    continue; // closed by an earlier step of this pass
                }
                const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    closeFd(client_);
                    closeFd(upstream_);
                    continue;
                }
                const std::span<const std::uint8_t> bytes(buffer.data(),
                                                          static_cast<std::size_t>(got));
                if (fd == client_) {
                    requestsFromClient(bytes);
                } else if (!silent_ && !droppingAnswer_ && client_ >= 0) {
                    (void)::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                }
            }
        }
    }

    std::uint16_t laserPort_;
    std::uint16_t port_ = 0;
    int listen_ = -1;
    int client_ = -1;
    int upstream_ = -1;
    std::vector<std::uint8_t> fromClient_;
    bool droppingAnswer_ = false;
    bool silent_ = false;
    std::mutex mutex_;
    Cue cue_ = Cue::Pass;
    std::uint8_t code_ = 0;
    std::optional<std::uint8_t> first_;
    bool armed_ = false;
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(CliE2E, ALaserThatFallsSilentMidJobFailsAtTheAllowanceAndOneReconnection) {
    using Cue = LinkProxy::Cue;
    constexpr std::uint8_t kGetSetting = 23;
    constexpr std::uint8_t kGetLogEntry = 19;
    struct Case {
        const char* name;
        std::vector<std::string> job;
        Cue cue;
        std::uint8_t code;
        std::uint8_t first; // the setting index or the low byte of the entry number
        std::vector<std::string> says;
        double atMostSeconds;
    };
    // Setting 24 is not among those the automatic memory read at the start asks for.
    const std::vector<Case> cases = {
        {"one answer lost",
         {"setting", "get", "24"},
         Cue::DropOneAnswer,
         kGetSetting,
         24,
         {"no answer from the laser to reading the setting: GetSetting",
          "then reconnected and the laser answers again"},
         4.5},
        {"laser silent",
         {"setting", "get", "24"},
         Cue::Silent,
         kGetSetting,
         24,
         {"no answer from the laser to reading the setting: GetSetting",
          "and the reconnection attempt went unanswered"},
         5.0},
        {"cable pulled during the log",
         {"log"},
         Cue::CloseAndRefuse,
         kGetLogEntry,
         100,
         {"no answer from the laser to the event log download (Link lost at entry 100 of 2004)",
          "the link dropped (tcp: connection lost) and did not reconnect within",
          "(tcp: connection failed)"},
         8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkProxy proxy(sim->laserPort());
        proxy.cue(c.cue, c.code, c.first);
        std::vector<std::string> args{"--ethernet", proxy.address()};
        args.insert(args.end(), c.job.begin(), c.job.end());
        const auto started = std::chrono::steady_clock::now();
        const FlcRun r = run(args);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.code, ExitCode::NoLink) << r.err;
        // The start (about half a second) and the wait, not a fixed five seconds after it.
        EXPECT_LT(took.count(), c.atMostSeconds);
        for (const std::string& part : c.says) {
            EXPECT_TRUE(contains(r.err, part)) << part << " in\n" << r.err;
        }
        EXPECT_FALSE(contains(r.err, "link still up")) << r.err;
    }
}

TEST_F(CliE2E, BadArgumentsAreRefusedBeforeTheLinkOpens) {
    LinkProxy proxy(sim->laserPort());
    std::ofstream(dir / "garbage.vrkbin") << "not a wrapped firmware file";
    std::ofstream(dir / "short.bin") << "not a memory file";
    const std::string nowhere = (dir / "no" / "such").string();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        ExitCode code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--login", "supervisor", "setting", "set", "14", "99999999999"},
         "1357\n",
         ExitCode::BadInput,
         "'99999999999' is too large for a setting"},
        {{"setting", "set", "14", "12abc"}, {}, ExitCode::BadInput, "not a 32-bit integer"},
        {{"setting", "get", "Frobs"}, {}, ExitCode::BadInput, "no setting is named 'Frobs'"},
        {{"setting", "get", "300"}, {}, ExitCode::BadInput, "beyond 0-255"},
        {{"--login", "service", "power", "lots"}, "2468\n", ExitCode::BadInput, "is not a power"},
        {{"pilot", "maybe"}, {}, ExitCode::BadInput, "'on' or 'off'"},
        {{"clear-alarms", "now"}, {}, ExitCode::BadInput, "takes no value"},
        {{"login", "wizard"}, {}, ExitCode::BadInput, "unknown access level 'wizard'"},
        {{"--login", "supervisor", "status"}, {}, ExitCode::BadInput, "no passcode given"},
        {{"restore", (dir / "short.bin").string()}, {}, ExitCode::BadInput, "456 bytes"},
        {{"restore", (dir / "missing.bin").string()}, {}, ExitCode::FileError, "cannot open"},
        {{"backup", nowhere + "/l.bin"}, {}, ExitCode::FileError, "there is no folder"},
        {{"log", "--csv", nowhere + "/l.csv"}, {}, ExitCode::FileError, "there is no folder"},
        {{"bundle", nowhere + "/b.tar"}, {}, ExitCode::FileError, "there is no folder"},
        {{"flash", (dir / "garbage.vrkbin").string()}, {}, ExitCode::BadInput, "garbage.vrkbin: "},
        {{"flash", (dir / "missing.vrkbin").string()}, {}, ExitCode::FileError, "cannot read"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--ethernet", proxy.address()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const FlcRun r = run(args, c.input);
        EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.args) << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << testing::PrintToString(c.args) << "\n" << r.err;
        EXPECT_EQ(proxy.connections(), 0) << testing::PrintToString(c.args);
    }
    // The same proxy carries a good job: the count above would have seen a connection.
    EXPECT_EQ(run({"--ethernet", proxy.address(), "setting", "get", "14"}).code, ExitCode::Done);
    EXPECT_EQ(proxy.connections(), 1);
}

TEST_F(CliE2E, ALogOfMoreThan3999EntriesIsWrittenWhole) {
    ASSERT_EQ(control("log size 5000"), "ok");
    const fs::path csv = dir / "long.csv";
    const FlcRun r = flc({"log", "--csv", csv.string()});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Wrote 5000 event log records to " + csv.string() + "\n");
    const std::string text = slurp(csv);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5001);
    for (const char* entry : {"\n3999,", "\n4000,", "\n5000,"}) {
        const std::size_t at = text.find(entry);
        ASSERT_NE(at, std::string::npos) << entry;
        const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 5) << line;
        EXPECT_NE(line.find(":"), std::string::npos) << "the record's times: " << line;
    }
}

TEST_F(CliE2E, RestoreWritesTheFilesModelTextAndReadsItBack) {
    const std::string file = (dir / "other.bin").string();
    ASSERT_EQ(flc({"backup", file}).code, ExitCode::Done);
    auto image = service::MemoryFile::load(file).image;
    ASSERT_EQ(image.version, "Q7050W 240123");
    image.version = "Q7050W 654321";
    ASSERT_EQ(service::MemoryFile::save(file, image), service::MemoryFile::Status::Ok);

    FlcRun r = flc({"restore", file, "--dry-run"});
    EXPECT_TRUE(contains(r.out, "  Model text: \"Q7050W 240123\" -> \"Q7050W 654321\"\n")) << r.out;
    r = flc({"--login", "manufacturer", "restore", file, "--yes"}, "9753\n");
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_TRUE(contains(r.out, "Written and read back: ")) << r.out;
    const std::string after = (dir / "after.bin").string();
    ASSERT_EQ(flc({"backup", after}).code, ExitCode::Done);
    EXPECT_EQ(service::MemoryFile::load(after).image.version, "Q7050W 654321");

    // The laser takes this text but keeps it in its own form: the read-back tells.
    image.version = "Q7050Wx777777";
    ASSERT_EQ(service::MemoryFile::save(file, image), service::MemoryFile::Status::Ok);
    r = flc({"--login", "manufacturer", "restore", file, "--yes"}, "9753\n");
    EXPECT_EQ(r.code, ExitCode::NotVerified) << r.err;
    EXPECT_TRUE(contains(r.err, "did not stick: Model text: sent \"Q7050Wx777777\", the laser "
                                "holds \"Q7050W 777777\""))
        << r.err;

    // Below the Manufacturer's level the laser refuses it, and the job says so.
    image.version = "Q7050W 888888";
    ASSERT_EQ(service::MemoryFile::save(file, image), service::MemoryFile::Status::Ok);
    r = flc({"--login", "service", "restore", file, "--yes"}, "2468\n");
    EXPECT_EQ(r.code, ExitCode::Refused) << r.err;
    EXPECT_TRUE(contains(r.err, "model text not written")) << r.err;
}

} // namespace
} // namespace flc::test
