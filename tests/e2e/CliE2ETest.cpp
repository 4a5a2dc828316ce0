// The flc tool end to end: every job against the simulator on loopback, run in-process through
// the same entry point as the binary, with its refusals and exit codes; the binary itself for
// standard input and the replay of a recorded trace.
#include "cli/Flc.h"
#include "e2e/FlcRun.h"
#include "flctool/FlcJobs.h"
#include "link/Frame.h"
#include "logging/EventLogger.h"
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

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Standard output of a shell command (tar, to read the bundle as anyone would).
std::string shell(const std::string& command) {
    // Reads until fread returns 0 and ignores the command's exit status. A command that cannot be
    // started gives an empty string.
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

// Gives each test a fresh simulator on a free loopback port and a temporary folder named after the
// test. The folder is removed before the test and after it, so nothing carries over between tests.
class CliE2E : public ::testing::Test {
protected:
    void SetUp() override {
        q7sim::ServerOptions options;
        // Port 0 lets the system pick a free port; link() reads the real port back from the
        // server.
        options.laserPort = 0;
        // control() goes straight to the server object and waits on its result with get(), so no
        // control socket is needed.
        options.controlPortEnabled = false;
        sim = std::make_unique<q7sim::TcpServer>(options);
        const auto started = sim->start();
        ASSERT_TRUE(started.ok) << started.error;
        dir = fs::temp_directory_path() /
              ("flc-cli-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing the folder first clears anything a crashed earlier run left behind.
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
        // Puts --ethernet before the job's own arguments, so a test writes only the job. run() is
        // for cases that give their own link, or none.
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
    // Each line is matched as a substring. The firmware line stops before its newline, because
    // more text follows the number.
    for (const char* line :
         {"State:        IDLE\n", "Key switch:   on\n", "Control:      this program\n",
          "Set-point:    50.0 % (250.0 W)\n", "Alarms:       none\n",
          "Rated power:  500 W, water-cooled\n", "Firmware:     66", "Access level: Operator\n"}) {
        EXPECT_TRUE(contains(text.out, line)) << line << " in\n" << text.out;
    }
    // A full turn of the analogue channels: every sensor of a water-cooled laser has a reading.
    for (const char* sensor : {"psu", "esm", "optical_module", "ambient", "water"}) {
        EXPECT_TRUE(contains(text.out, std::string("Temperature:  ") + sensor)) << sensor;
    }

    ASSERT_EQ(control("key off"), "ok");
    ASSERT_EQ(control("alarm 8 on"), "ok");
    ASSERT_EQ(control("temp 4 or"), "ok");
    ASSERT_EQ(control("temp 3 41.5"), "ok");
    ASSERT_EQ(control("plc on"), "ok");
    const FlcRun json = flc({"status", "--json"});
    ASSERT_EQ(json.code, ExitCode::Done) << json.err;
    // JSON output must be exactly one object on one line; counting newlines checks both.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << "one object, one line";
    // Numbers as the monitor gives them: an out-of-range sensor is null, not the text "OR".
    EXPECT_TRUE(contains(json.out, "\"temperatures\":{\"psu\":null,\"esm\":41.5,")) << json.out;
    const FlcRun plain = flc({"status"});
    EXPECT_TRUE(contains(plain.out, "Control:      PLC port\n")) << plain.out;
    EXPECT_TRUE(contains(plain.out, "Temperature:  psu              OR\n")) << plain.out;
    EXPECT_TRUE(contains(plain.out, "Temperature:  esm              41.5\xC2\xB0"
                                    "C\n"))
        << plain.out;
    EXPECT_TRUE(contains(json.out, "\"key_switch\":false")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"plc_control\":true")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"alarms\":[\"PSU Failure\"]")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"rated_power_w\":500")) << json.out;
    // A watch with --count 1 prints one line and ends. Its line carries the key switch and alarms
    // but not the temperatures.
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
    // wait_for with a predicate returns the predicate's last value, so false means fewer than n
    // lines after 20 s. Spurious wakeups just check the count again.
    bool waitForLines(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_ >= n; });
    }

protected:
    // The ostream calls sync when it is flushed. The count covers every newline in the whole
    // buffer, so lines_ is the total so far, and a line written without a flush is not counted
    // until the next flush. The lock keeps the count and the waiter's check consistent.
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

// The watcher must have printed its first line before the key-off, so the second line can only
// come from the change.
TEST_F(CliE2E, WatchPrintsALineAtEachChange) {
    LineSink sink;
    std::ostream out(&sink);
    FlcRun result;
    // Runs on its own thread because flc blocks until it has printed two lines.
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
    // Percent against the 500 W rating: 45.5 % gives 227.5 W, and 200 W gives 200/500 = 40.0 %.
    FlcRun r = flc({"power", "45.5%"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Set-point: 45.5 % (227.5 W)\n");
    r = flc({"power", "200W"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Set-point: 40.0 % (200.0 W)\n");
    // Read with one decimal, as the operator window reads it: the rest is cut, not rounded.
    EXPECT_EQ(flc({"power", "45.59%"}).out, "Set-point: 45.5 % (227.5 W)\n");

    // With these limits, 90 % is refused as too high and 5 % as too low. Both come back as
    // Refused, with the laser's words on standard error.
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

    // While the PLC has control, both power and pilot commands are refused. The PLC is switched
    // off again so the alarm steps below can run.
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
    // Alarm 11 stays on, so its condition is still present when clear-alarms runs.
    ASSERT_EQ(control("alarm 11 on"), "ok");
    r = flc({"clear-alarms"});
    EXPECT_EQ(r.code, ExitCode::Refused) << r.out;
    EXPECT_TRUE(contains(r.err, "Alarm condition persists")) << r.err;
}

TEST_F(CliE2E, LoginAndSettingsByIndexAndByName) {
    FlcRun r = flc({"setting", "get", "14"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "14 Safety Delay (Milliseconds): 3000\n");
    // A name is matched whatever its case: "safety delay (MILLISECONDS)" finds setting 14.
    r = flc({"setting", "get", "safety delay (MILLISECONDS)"});
    EXPECT_EQ(r.out, "14 Safety Delay (Milliseconds): 3000\n") << r.err;
    // An address is shown dotted, most significant byte first.
    EXPECT_EQ(flc({"setting", "get", "21"}).out,
              "21 Ethernet IP Address: -1062731676 (192.168.0.100)\n");

    // The laser holds the level per connection: a bare write is refused, one logged in works.
    r = flc({"setting", "set", "14", "2500"});
    EXPECT_EQ(r.code, ExitCode::Refused);
    EXPECT_TRUE(contains(r.err, "not written: Insufficient access level")) << r.err;
    // The passcode comes from standard input. The login and the write share one connection, which
    // is what the laser's per-connection level needs.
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
    // With nothing on standard input there is no passcode, and the job stops with BadInput.
    r = flc({"login", "service"});
    EXPECT_EQ(r.code, ExitCode::BadInput) << "no passcode on standard input";
}

TEST_F(CliE2E, BackupRestoreShowsTheDifferenceAsksWritesAndReadsBack) {
    const std::string file = (dir / "limits.bin").string();
    FlcRun r = flc({"backup", file});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    // Loads the backup directly, so its values are checked without going through flc.
    const auto saved = service::MemoryFile::load(file);
    ASSERT_EQ(saved.status, service::MemoryFile::Status::Ok);
    EXPECT_EQ(saved.image.values[14], 3000);
    EXPECT_EQ(saved.image.values[2], 650);

    ASSERT_EQ(control("setting 14 4000"), "ok");
    ASSERT_EQ(control("setting 2 700"), "ok");
    // The dry run lists each changed value as laser -> file and writes nothing; setting 14 still
    // reads 4000 afterwards.
    r = flc({"restore", file, "--dry-run"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_TRUE(contains(r.out, "  Safety Delay: 4000 -> 3000\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "  ESM Temperature Alarm: 700 -> 650\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "PSU Temperature Alarm")) << "unchanged values are not listed";
    EXPECT_EQ(flc({"setting", "get", "14"}).out, "14 Safety Delay (Milliseconds): 4000\n");

    // An "n" to the question cancels the restore, and the laser keeps 4000.
    r = flc({"--login", "manufacturer", "restore", file}, "9753\nn\n");
    EXPECT_EQ(r.code, ExitCode::Cancelled);
    EXPECT_EQ(flc({"setting", "get", "14"}).out, "14 Safety Delay (Milliseconds): 4000\n");

    // At the Supervisor's level the laser refuses the limits it keeps for engineers.
    r = flc({"--login", "supervisor", "restore", file}, "1357\nYes\n");
    EXPECT_EQ(r.code, ExitCode::Refused) << "written after a 'Yes'";
    EXPECT_TRUE(contains(r.err, "ESM Temperature Alarm (setting 2) refused: Insufficient"))
        << r.err;

    // A "y" at the Manufacturer's level writes the file's values and reads them back, so both
    // settings return to their backed-up values.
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

    // A file too short to be a memory file is BadInput, while a missing file or folder is
    // FileError.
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
    // 2004 records plus the header line give 2005 newlines in the file.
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
    // Marks standard error as a terminal, which is what turns the progress bar on. It needs
    // cli::run with a console of its own instead of runFlc.
    console.errTerminal = true;
    cli::Environment env;
    env.settingsDir = dir;
    ASSERT_EQ(cli::run({"--ethernet", link(), "log"}, console, env, flctool::flcJobs()),
              ExitCode::Done);
    // A full bar is 40 '#' with 2004/2004 and a newline. On failure, only the last 200 characters
    // are printed, to keep the message short.
    EXPECT_TRUE(contains(err.str(), "\rEvent log [" + std::string(40, '#') + "] 2004/2004\n"))
        << err.str().substr(err.str().size() - std::min<std::size_t>(err.str().size(), 200));
    EXPECT_TRUE(contains(err.str(), "\rEvent log [")) << "shown while it runs";

    // Without --csv, the same CSV goes to standard output, and it must equal the file byte for
    // byte.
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
    // Nothing listens on port 1, so the connection is refused at once even with --timeout 60.
    const std::string closed = "127.0.0.1:1";
    const std::vector<Case> cases = {
        {{}, ExitCode::BadInput, "no job given"},
        {{"frobnicate"}, ExitCode::BadInput, "unknown job 'frobnicate'"},
        {{"status", "--frob"}, ExitCode::BadInput, "unknown option '--frob'"},
        {{"power", "--json", "10%"},
         ExitCode::BadInput,
         "--json belongs to the status and discover jobs"},
        {{"--login", "wizard", "status"}, ExitCode::BadInput, "unknown access level"},
        // Refused: said at once, not after the time-out.
        {{"--ethernet", closed, "--timeout", "60", "status"},
         ExitCode::NoLink,
         "no link to the laser on Ethernet 127.0.0.1:1: the connection was refused"},
        {{"--settings", (dir / "nowhere").string(), "--ethernet", link(), "status"},
         ExitCode::BadInput,
         "there is no settings folder "},
        {{"--timeout", "60", "status"}, ExitCode::NoLink, "no link given and none saved"},
        {{"--ethernet", link(), "monitor", "--check"},
         ExitCode::BadInput,
         "monitor takes its own options"},
        {{"--ethernet", "127.0.0", "status"}, ExitCode::BadInput, "four numbers"},
        {{"--ethernet", "127.0.0.256", "status"}, ExitCode::BadInput, "four numbers"},
        {{"--ethernet", "127.0.0.1.1", "status"}, ExitCode::BadInput, "four numbers"},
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
    // Each case runs without the fixture's link, so the case itself decides which link, if any, is
    // given.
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

    // A laser that takes the connection but never answers, or answers only garbage: said so.
    ASSERT_EQ(control("fault drop 1000000"), "ok");
    const FlcRun silent = flc({"--timeout", "1", "status"});
    EXPECT_EQ(silent.code, ExitCode::NoLink);
    EXPECT_TRUE(contains(silent.err, "within 1 s (it accepted the connection, but never answered)"))
        << silent.err;
    // Faults are reset between the two runs, so the garbling runs on its own.
    ASSERT_EQ(control("fault none"), "ok");
    ASSERT_EQ(control("fault corrupt 1000000"), "ok");
    const FlcRun garbage = flc({"--timeout", "1", "status"});
    EXPECT_EQ(garbage.code, ExitCode::NoLink);
    EXPECT_TRUE(contains(garbage.err, "(it accepted the connection, but sent only bytes that are "
                                      "no answer ("))
        << garbage.err;
}

TEST_F(CliE2E, BundleHoldsWhatSupportAsksForFirst) {
    // A settings file of 2320 bytes is placed in the folder; the bundle must copy it whole.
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
    // tar -xOf writes one member to standard output, so each member is read without unpacking to
    // disk.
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
    // With no laser, the bundle is still written. The exit code is NoLink, and contents.txt names
    // what was left out next to what was kept.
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
    // Stopping the simulator leaves the replay server as the only thing that can answer.
    sim->stop();

    q7sim::TraceReplay replay;
    // load and start report success with an empty string.
    ASSERT_EQ(replay.load(trace.string()), "");
    q7sim::ReplayServer server(std::move(replay), "127.0.0.1", 0);
    ASSERT_EQ(server.start(), "");
    const FlcRun replayed =
        run({"--ethernet", "127.0.0.1:" + std::to_string(server.port()), "status", "--json"});
    ASSERT_EQ(replayed.code, ExitCode::Done) << replayed.err;
    // The replayed run must print exactly the recorded output, state, warning and serial text
    // included.
    EXPECT_EQ(replayed.out, recorded.out);
}

/// The one pseudo-terminal the simulator serves, as COM 1.
class OnePort final : public link::PortDirectory {
public:
    explicit OnePort(std::string path) : path_(std::move(path)) {}
    // Gives the pseudo-terminal COM number 1, so a saved SerialPortNumber of 1 leads to it.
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

    // The first run gives --baud 38400; the second gives none and must still work over the same
    // port.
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
    // A snapshot of the settings file, to prove the job below leaves it untouched.
    const std::string before = slurp(dir / state::SettingsBlock::kFileName);
    OnePort port(o.laserPath);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::Console console(in, out, err);
    cli::Environment env;
    env.settingsDir = dir;
    // No link option is given: the saved port type and COM number, looked up through OnePort, must
    // lead the job to the pseudo-terminal.
    env.ports = &port;
    EXPECT_EQ(cli::run({"setting", "get", "14"}, console, env, flctool::flcJobs()), ExitCode::Done)
        << err.str();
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
    // Closing standard input after the passcode lets the tool read up to the end of input.
    tool.write("1357\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    sim->stop();

    QProcess replay;
    replay.start(QStringLiteral(Q7SIM_PATH),
                 {"--replay", QString::fromStdString((dir / "t.trace").string()), "--port", "0"});
    // Waits for the banner; its last colon is followed by the port the replay server picked.
    ASSERT_TRUE(replay.waitForReadyRead(10000));
    const std::string banner = replay.readLine().toStdString();
    ASSERT_TRUE(contains(banner, "q7sim: replaying")) << banner;
    const std::string port = banner.substr(banner.rfind(':') + 1);
    // The port text still ends with a newline, which find('\n') cuts off here.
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
    // The desktop program runs in the test folder. Asked for a trace it cannot write, it must exit
    // with code 2 and name the trace file.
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
    enum class Cue {
        Pass,
        // droppingAnswer_ is cleared by the next whole request, so only the answers that arrive
        // before then are lost.
        DropOneAnswer,
        // silent_ is never cleared, so answers stay dropped for the rest of the proxy's life,
        // across reconnections too.
        Silent,
        // The listening socket is closed as well, so a new connect finds nothing there and is
        // refused.
        CloseAndRefuse,
        /// Silent, and new connections are never accepted: the address stops answering.
        SilentAndUnreachable,
        /// The answer says the laser has no record for that entry.
        NoRecord,
    };

    // Binds a free loopback port with a backlog of 4 and starts the relay thread. If bind or
    // listen fails, no thread starts and port_ stays 0.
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
    // Not copyable, because the thread holds this pointer.
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;
    // Joins before closing, so the thread never polls or reads a descriptor that is being closed.
    // The poll's 20 ms time-out bounds how long the join waits.
    ~LinkProxy() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int* fd : {&listen_, &client_, &upstream_}) {
            closeFd(*fd);
        }
        for (int& fd : fillers_) {
            closeFd(fd);
        }
    }

    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    /// Takes effect at the first request of `code` (whose first parameter byte is `first`, when
    /// given) that passes after this call.
    void cue(Cue c, std::uint8_t code, std::optional<std::uint8_t> first = {}) {
        // Under the mutex because the relay thread reads the cue while matching requests.
        std::lock_guard lock(mutex_);
        cue_ = c;
        code_ = code;
        first_ = first;
        armed_ = true;
    }
    [[nodiscard]] int connections() const { return connections_; }
    [[nodiscard]] int requests() const { return requests_; }
    /// When the cued request passed.
    [[nodiscard]] std::chrono::steady_clock::time_point cuedAt() const {
        std::lock_guard lock(mutex_);
        return cuedAt_;
    }

private:
    // Port and address go into network byte order.
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // Setting -1 lets the poll loop and later closes tell an already closed descriptor apart.
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    /// Accepts no more and fills the listening socket's queue with connections of its own: the
    /// kernel then drops every further connect without an answer.
    void stopAccepting() {
        // Clearing accepting_ takes the listening socket out of the poll, so the fillers are never
        // accepted. Non-blocking connects return at once even once the queue is full, and their
        // result is ignored.
        accepting_ = false;
        const sockaddr_in a = loopback(port_);
        for (int& fd : fillers_) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        }
    }

    /// Bytes from the laser to the client: the answer to rewrite is held until it is whole.
    void answersFromLaser(std::span<const std::uint8_t> bytes) {
        // Outside a rewrite, bytes are passed on exactly as they came.
        if (!rewriting_) {
            (void)::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            return;
        }
        fromLaser_.insert(fromLaser_.end(), bytes.begin(), bytes.end());
        // Byte 1 is the payload length and a frame is that plus 4 bytes, so a length byte of 20
        // means waiting for 24 bytes.
        if (fromLaser_.size() < 2 || fromLaser_.size() < fromLaser_[1] + 4U) {
            return;
        }
        // GetLogEntry: the status byte after the record and the count.
        const std::size_t length = fromLaser_[1] + 4U;
        constexpr std::size_t kStatus = 3 + 18;
        // With a length byte of 20 the frame is 24 bytes, over 23, so byte 21 is set. The checksum
        // over the first 23 bytes is then rebuilt, so the client still takes the frame.
        if (length > kStatus + 2) {
            fromLaser_[kStatus] = 1;
            fromLaser_[length - 1] = link::checksum(std::span(fromLaser_).first(length - 1));
        }
        // Only one answer is rewritten, and anything buffered after it goes along in the same
        // send.
        rewriting_ = false;
        (void)::send(client_, fromLaser_.data(), fromLaser_.size(), MSG_NOSIGNAL);
        fromLaser_.clear();
    }

    // A new client replaces the previous pair, and the matching connection to the simulator is
    // made blocking. If that connect fails, both ends are closed and the connection is not
    // counted. silent_ survives a reconnection.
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
        // Bytes before a 0x1B start byte are dropped to find the next frame. Frame bytes 2 and 3
        // hold the request code and its first parameter, so a frame of 0x1B, 2, 23, 24 and two
        // more bytes is a GetSetting for index 24.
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
            // Any new request clears droppingAnswer_, which is what limits DropOneAnswer to the
            // cued request.
            droppingAnswer_ = false;
            std::lock_guard lock(mutex_);
            if (armed_ && frame.size() > 3 && frame[2] == code_ &&
                (!first_ || frame[3] == *first_)) {
                // Disarming makes each cue fire once.
                armed_ = false;
                cuedAt_ = std::chrono::steady_clock::now();
                switch (cue_) {
                case Cue::DropOneAnswer:
                    droppingAnswer_ = true;
                    break;
                case Cue::Silent:
                    silent_ = true;
                    break;
                case Cue::CloseAndRefuse:
                    // The cued request is not forwarded, and the rest of the buffer is abandoned.
                    // The run loop skips the now-closed descriptors.
                    for (int* fd : {&listen_, &client_, &upstream_}) {
                        closeFd(*fd);
                    }
                    return;
                case Cue::SilentAndUnreachable:
                    silent_ = true;
                    stopAccepting();
                    break;
                case Cue::NoRecord:
                    rewriting_ = true;
                    break;
                case Cue::Pass:
                    break;
                }
            }
            // A request that arrives after the simulator side has closed is discarded.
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
            // The listening socket is left out once accepting has stopped, which keeps the filler
            // connections waiting in the queue.
            for (const int fd : {accepting_ ? listen_ : -1, client_, upstream_}) {
                if (fd >= 0) {
                    fds[n++] = {fd, POLLIN, 0};
                }
            }
            // The 20 ms time-out makes the loop check stop_ regularly, even when no bytes move.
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
                // End of stream or an error on either side drops both ends, so the client sees a
                // lost link and has to reconnect through the listening socket.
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
                    answersFromLaser(bytes);
                }
            }
        }
    }

    std::uint16_t laserPort_;
    std::uint16_t port_ = 0;
    int listen_ = -1;
    int client_ = -1;
    int upstream_ = -1;
    /// More than the listening socket's backlog of 4.
    std::array<int, 8> fillers_{-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<std::uint8_t> fromClient_;
    std::vector<std::uint8_t> fromLaser_;
    bool droppingAnswer_ = false;
    bool silent_ = false;
    bool accepting_ = true;
    bool rewriting_ = false;
    // Guards the cue fields and cuedAt_, which the test thread and the relay thread share. The
    // other buffers and flags are only touched on the relay thread.
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point cuedAt_{};
    Cue cue_ = Cue::Pass;
    std::uint8_t code_ = 0;
    std::optional<std::uint8_t> first_;
    bool armed_ = false;
    // Atomic because the test thread reads these counts while the relay thread changes them.
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each case cues one failure at a known request and expects NoLink within a bound. The message
// must name the request, say what the one reconnection found, and never claim the link was still
// up.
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
          "the link dropped (tcp: connection lost) and the reconnection was refused"},
         8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh proxy for each case, so one case's silence or closed sockets never reach the
        // next.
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
    // The proxy counts connections, so any case that opened the link before refusing its arguments
    // would show up in the count.
    LinkProxy proxy(sim->laserPort());
    std::ofstream(dir / "garbage.vrkbin") << "not a wrapped firmware file";
    // A large file, which the flash job must refuse as bigger than its buffer.
    std::ofstream(dir / "huge.vrkbin") << std::string(600'000, 'V');
    std::ofstream(dir / "short.bin") << "not a memory file";
    const std::string nowhere = (dir / "no" / "such").string();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        ExitCode code;
        std::string says;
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
        {{"power", "-5%"}, {}, ExitCode::BadInput, "is not a power"},
        {{"power", "-0.1W"}, {}, ExitCode::BadInput, "is not a power"},
        // The flashing window's words.
        {{"flash", (dir / "garbage.vrkbin").string()},
         {},
         ExitCode::BadInput,
         "garbage.vrkbin: No V in header\nflc: " + (dir / "garbage.vrkbin").string() +
             ": Wrapped File failed validation\n"},
        {{"flash", (dir / "huge.vrkbin").string()},
         {},
         ExitCode::FileError,
         "huge.vrkbin: Wrapped File bigger than available buffer\n"},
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
    // Entries past 3999 are checked, and each of them must have all six fields and its times.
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
        // Takes the line that begins just after the matched newline, without its own newline.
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
    // --yes skips the question, so only the passcode is on standard input.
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

/// A watched run whose standard output the test reads line by line, and which the test can
/// interrupt as SIGINT would.
struct WatchedRun {
    LineSink sink;
    // Declared after sink, so the sink already exists when this stream is built on it.
    std::ostream out{&sink};
    std::atomic<bool> interrupted{false};
    ExitCode code = ExitCode::Done;
    std::string err;
    std::thread thread;

    void start(const fs::path& dir, std::vector<std::string> args) {
        // The thread writes code and err; they are only read after join().
        thread = std::thread([this, dir, args = std::move(args)] {
            std::istringstream in;
            std::ostringstream errors;
            cli::Console console(in, out, errors);
            console.interrupted = &interrupted;
            cli::Environment env;
            env.settingsDir = dir;
            code = cli::run(args, console, env, flctool::flcJobs());
            err = errors.str();
        });
    }
    /// Ends the run when the lines did not come.
    bool waitForLines(std::size_t n) {
        if (sink.waitForLines(n)) {
            return true;
        }
        // Interrupts the run when the lines are late, so the join that follows cannot hang.
        interrupted = true;
        return false;
    }
    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    ~WatchedRun() {
        // Interrupting before the join keeps an early-returning test from destroying a thread that
        // is still joinable, which would call std::terminate.
        interrupted = true;
        join();
    }
};

TEST_F(CliE2E, WatchPollsOneFullStatusCyclePerInterval) {
    LinkProxy proxy(sim->laserPort());
    WatchedRun watch;
    watch.start(dir, {"--ethernet", proxy.address(), "status", "--watch", "--interval", "0.2",
                      "--count", "2"});
    ASSERT_TRUE(watch.waitForLines(1));
    // Counted only after the first line, so the start-up reads are left out.
    const int before = proxy.requests();
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(control("key off"), "ok");
    ASSERT_TRUE(watch.waitForLines(2)) << "the paced watch still sees the change";
    watch.join();
    const std::chrono::duration<double> watched = std::chrono::steady_clock::now() - from;
    const int sent = proxy.requests() - before;
    EXPECT_EQ(watch.code, ExitCode::Done) << watch.err;
    EXPECT_TRUE(contains(watch.sink.str(), "\nstate=KEY OFF key=off")) << watch.sink.str();
    // A cycle is at most ten requests; one begins every 0.2 s, one more at either end. Polling
    // flat out sends thousands a second.
    const double cycles = watched.count() / 0.2 + 2;
    EXPECT_LE(sent, 10 * cycles) << sent << " requests in " << watched.count() << " s";
    EXPECT_GE(sent, 8) << "it kept polling";
}

TEST_F(CliE2E, StatusAsksForTheTemperaturesRatherThanWaitingForTheCycle) {
    LinkProxy proxy(sim->laserPort());
    // The same start for both jobs: what status adds is its own reads.
    ASSERT_EQ(run({"--ethernet", proxy.address(), "setting", "get", "14"}).code, ExitCode::Done);
    const int setting = proxy.requests();
    const FlcRun status = run({"--ethernet", proxy.address(), "status"});
    ASSERT_EQ(status.code, ExitCode::Done) << status.err;
    const int statusRequests = proxy.requests() - setting;
    for (const char* sensor :
         {"psu", "esm", "optical_module", "back_reflection", "ambient", "bdo", "water"}) {
        EXPECT_TRUE(contains(status.out, std::string("Temperature:  ") + sensor)) << sensor;
    }
    // Seven channels asked for directly; waiting for the cycle to read them all costs 14 turns.
    EXPECT_LE(statusRequests, setting + 30) << "setting get: " << setting;
}

TEST_F(CliE2E, JobsLeaveTheDesktopProgramsLoggerFileAndPauseAlone) {
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    state::SettingsBlock saved;
    (void)saved.load(dir);
    saved.setU8(state::SettingsBlock::LoggingEnabled, 1);
    saved.setText(state::SettingsBlock::LoggingFolder, logging::EventLogger::kFolderArea,
                  logs.string());
    saved.setU8(state::SettingsBlock::LogAllStates, 1);
    saved.setU8(state::SettingsBlock::LogTemperatures, 1);
    // Logging, all states, temperatures and the pause flag are saved as on; an alarm is raised so
    // there is something to log.
    saved.setU8(state::SettingsBlock::PauseFlag, 1);
    ASSERT_EQ(saved.save(), state::SettingsBlock::SaveResult::Saved);
    ASSERT_EQ(control("alarm 8 on"), "ok");

    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"status"}, {"log", "--csv", (dir / "l.csv").string()}}) {
        const FlcRun r = flc(job);
        EXPECT_EQ(r.code, ExitCode::Done) << testing::PrintToString(job) << r.err;
    }
    WatchedRun watch;
    watch.start(dir,
                {"--ethernet", link(), "status", "--watch", "--interval", "0.1", "--count", "2"});
    ASSERT_TRUE(watch.waitForLines(1));
    // Leaves the watch a second of polling with these settings before the change, which gives the
    // logger every chance to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(control("key off"), "ok");
    EXPECT_TRUE(watch.waitForLines(2));
    watch.join();
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(logs)) {
        written.push_back(entry.path().filename().string());
    }
    // No file may appear in the logging folder after any of the three jobs.
    EXPECT_TRUE(written.empty()) << testing::PrintToString(written);
}

TEST_F(CliE2E, AnAddressThatStopsAnsweringGetsTheAllowanceAndOneReconnectionAttempt) {
    // Unanswered, then no connect is answered either: a reconnect could still succeed, so the
    // job waits out its allowance (1 s) and a full attempt (two connect waits of 1 s, then the
    // status request's 1 s).
    constexpr std::uint8_t kGetSetting = 23;
    LinkProxy proxy(sim->laserPort());
    proxy.cue(LinkProxy::Cue::SilentAndUnreachable, kGetSetting, 24);
    const FlcRun r = run({"--ethernet", proxy.address(), "setting", "get", "24"});
    // Measured from the moment the cued request passed, so the start-up is not counted. 1 s
    // allowance + 2 × 1 s connect waits + 1 s status request = 4 s.
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - proxy.cuedAt();
    EXPECT_EQ(r.code, ExitCode::NoLink) << r.err;
    EXPECT_TRUE(contains(r.err, "no answer from the laser to reading the setting: GetSetting"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "did not reconnect within")) << r.err;
    // One connection only: the reconnection never got past the full queue.
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_GE(waited.count(), 4.0);
}

TEST_F(CliE2E, ALogWithEntriesTheLaserHasNoRecordForSaysHowMany) {
    constexpr std::uint8_t kGetLogEntry = 19;
    LinkProxy proxy(sim->laserPort());
    // Rewrites the answer to the entry whose low byte is 7, so one entry has no record. The job
    // still succeeds and reports the split.
    proxy.cue(LinkProxy::Cue::NoRecord, kGetLogEntry, 7);
    const fs::path csv = dir / "log.csv";
    const FlcRun r = run({"--ethernet", proxy.address(), "log", "--csv", csv.string()});
    ASSERT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Wrote 2004 event log entries to " + csv.string() +
                         " (2003 of them records; the laser gave no record for the other 1)\n");
}

TEST_F(CliE2E, LoginAsOperatorNeedsNoPasscode) {
    // Operator needs no passcode, so nothing is given on standard input.
    const FlcRun r = flc({"login", "operator"});
    EXPECT_EQ(r.code, ExitCode::Done) << r.err;
    EXPECT_EQ(r.out, "Access level: Operator\n");
}

TEST_F(CliE2E, TheManPageAndTheHelpNameEveryJob) {
    const std::string man = slurp(FLC_MAN_PAGE);
    const std::string usage = run({"--help"}).out;
    // Only the part from the "Jobs:" heading on is read; every line after the heading counts as a
    // job.
    std::istringstream lines(usage.substr(usage.find("Jobs:\n")));
    std::string line;
    std::getline(lines, line);
    int jobs = 0;
    while (std::getline(lines, line)) {
        // A line "  clear-alarms ..." gives "clear-alarms", which is searched for as
        // "clear\-alarms", the way roff writes the hyphen.
        const std::string job = line.substr(2, line.find(' ', 2) - 2);
        std::string roff;
        for (const char c : job) {
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        ++jobs;
        EXPECT_TRUE(contains(man, "\n.B " + roff) || contains(man, "\n.BI " + roff) ||
                    contains(man, "\n.BI \"" + roff) || contains(man, "\n.BR " + roff))
            << job << " is not in flc.1";
    }
    // The count covers every line after the heading, so a job added to the help must be added here
    // too.
    EXPECT_EQ(jobs, 13);
    EXPECT_TRUE(contains(man, "\\-\\-interval")) << "the watch's pace";
}

} // namespace
} // namespace flc::test
