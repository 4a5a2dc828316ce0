// flc beside a running program: the program's core, connected to the simulator over TCP and
// logged in as Service Engineer, lends its link on a local socket in the user's runtime folder,
// and the real flc process runs its jobs through it. The simulator holds every answer 10 ms, so
// a second request on its wire would be counted; the program keeps its one connection and its
// level.
#include "TcpFixture.h"

#include "platform/QtLinkShare.h"
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <string>

namespace flc::test {
namespace {

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

class ProgramShareE2E : public TcpE2E {
protected:
    void SetUp() override {
        TcpE2E::SetUp();
        runtime = dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir / "flc");
        share = std::make_unique<platform::QtLinkShare>(ctx->share, runtime,
                                                        [this] { return clock.elapsed(); });
        ctx->engine.frameTap = [this](link::FrameDirection d, std::span<const std::uint8_t> f,
                                      core::Millis t) { ctx->share.frameSeen(d, f, t); };
        ctx->diagnostics = [this](std::string_view line) { notes += std::string(line) + "\n"; };
    }
    void TearDown() override {
        share.reset();
        TcpE2E::TearDown();
    }

    /// Runs the flc binary to its end while the program's event loop keeps running.
    ToolRun flc(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        p.setProcessEnvironment(env);
        QStringList all{"--ethernet", QString("127.0.0.1:%1").arg(port), "--settings",
                        QString::fromStdString((dir / "flc").string())};
        all += args;
        p.start(QStringLiteral(FLC_TOOL_PATH), all);
        EXPECT_TRUE(p.waitForStarted(10000));
        p.closeWriteChannel();
        // An event loop that sleeps between passes would add its sleep to every exchange.
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            shownWhileRunning = shownWhileRunning || !ctx->share.shown().empty();
            levelKept = levelKept && ctx->accessLevel == 2;
        });
        watch.start(5);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (p.state() != QProcess::NotRunning) {
            loop.exec();
        }
        const bool ended = p.state() == QProcess::NotRunning;
        EXPECT_TRUE(ended) << "flc " << args.join(' ').toStdString() << " did not end";
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

    fs::path runtime;
    std::unique_ptr<platform::QtLinkShare> share;
    std::string notes;
    bool shownWhileRunning = false;
    bool levelKept = true;
};

TEST_F(ProgramShareE2E, FlcRunsItsJobsThroughTheProgramsLinkAtTheProgramsLevel) {
    ASSERT_EQ(control("fault delay 10"), "ok");
    ASSERT_EQ(control("log size 200"), "ok");
    ASSERT_TRUE(pollsFlowFrom(0));
    ctx->accessWindow.showClicked();
    ctx->accessWindow.passcodeEdited("2468");
    ctx->accessWindow.submitClicked();
    ASSERT_TRUE(waitFor([this] { return ctx->accessLevel == 2; })) << notes;
    ASSERT_TRUE(waitFor([this] { return !ctx->share.offered().empty(); })) << notes;

    // The socket is the user's alone: mode 0600 in a 0700 folder.
    const fs::path socket = share->socketPath();
    EXPECT_EQ(socket.filename().string(), "flc-link-tcp-127.0.0.1-" + std::to_string(port));
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string through =
        "flc: through the running program's link to Ethernet 127.0.0.1:" + std::to_string(port) +
        ", at its access level Service Engineer\n";
    const ToolRun status = flc({"status"});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.err.find(through), std::string::npos) << status.err;
    EXPECT_NE(status.out.find("IDLE"), std::string::npos) << status.out;

    const ToolRun get = flc({"setting", "get", "14"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find("3000"), std::string::npos) << get.out;

    // Supervisor is below the program's level: no passcode is asked for and no login is sent.
    const ToolRun set = flc({"--login", "supervisor", "setting", "set", "14", "2500"});
    EXPECT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.err.find("Passcode"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("Access level: Service Engineer"), std::string::npos) << set.err;
    const ToolRun again = flc({"setting", "get", "14"});
    EXPECT_NE(again.out.find("2500"), std::string::npos) << again.out;

    const ToolRun log = flc({"log"});
    EXPECT_EQ(log.code, 0) << log.err;
    EXPECT_EQ(std::count(log.out.begin(), log.out.end(), '\n'), 201) << log.out.substr(0, 400);

    // A level above the program's is refused by flc, naming both.
    const ToolRun higher = flc({"--login", "manufacturer", "status"});
    EXPECT_EQ(higher.code, 4) << higher.err;
    EXPECT_NE(higher.err.find("needs the access level Manufacturer, but the running program "
                              "holds the link at Service Engineer"),
              std::string::npos)
        << higher.err;

    // No tool's login reached the laser: it would have changed the level the program reads.
    EXPECT_TRUE(shownWhileRunning) << "the program never showed a tool on its link";
    EXPECT_TRUE(levelKept);
    EXPECT_EQ(ctx->accessLevel, 2);
    EXPECT_EQ(control("overlaps"), "ok overlapping=0");
    EXPECT_NE(control("stats").find("connections=1 "), std::string::npos) << control("stats");
    EXPECT_NE(notes.find("share: flc (pid "), std::string::npos) << notes;

    // Its poll resumes when the tools are gone.
    EXPECT_TRUE(waitFor([this] { return !ctx->share.holding(); }));
    EXPECT_TRUE(ctx->share.shown().empty());
    EXPECT_TRUE(pollsFlowFrom(valid()));

    // The link goes, and the socket with it: flc connects directly again (and is refused).
    sim->stop();
    ASSERT_TRUE(waitFor([this] { return ctx->share.offered().empty(); })) << notes;
    EXPECT_FALSE(fs::exists(socket));
    const ToolRun direct = flc({"status"});
    EXPECT_EQ(direct.code, 3) << direct.err;
    EXPECT_EQ(direct.err.find("through the running program"), std::string::npos) << direct.err;
}

// The real program beside the real flc: the socket appears when the laser answers, flc runs
// through it, and it goes with the program when a signal closes it.
TEST(ProgramShareProcess, TheProgramLendsItsLinkAndRemovesTheSocketWhenItCloses) {
    const fs::path top =
        fs::temp_directory_path() / ("flc-share-process-" + std::to_string(::getpid()));
    fs::remove_all(top);
    const fs::path runtime = top / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(top / "settings");
    // The program dials the laser's own port: a loopback address of this test's own.
    const std::string address = "127.0.0." + std::to_string(40 + ::getpid() % 200);
    q7sim::ServerOptions options;
    options.bindAddress = address;
    options.controlPortEnabled = false;
    q7sim::TcpServer sim(options);
    const auto started = sim.start();
    ASSERT_TRUE(started.ok) << started.error;
    state::SettingsBlock settings;
    (void)settings.load(top / "settings");
    settings.setI32(state::SettingsBlock::PortType, link::kPortEthernet);
    settings.setU32(state::SettingsBlock::LaserIpAddress,
                    0x0000007FU | static_cast<std::uint32_t>(40 + ::getpid() % 200) << 24);
    ASSERT_EQ(settings.save(), state::SettingsBlock::SaveResult::Saved);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FLC_PROGRAM_PATH),
                  {"--settings", QString::fromStdString((top / "settings").string())});
    ASSERT_TRUE(program.waitForStarted(10000));
    std::string err;
    const fs::path socket = runtime / ("flc-link-tcp-" + address + "-58176");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError().toStdString();
            return err.find("share: offering the link to tools at " + socket.string()) !=
                   std::string::npos;
        },
        30000))
        << err;

    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(FLC_TOOL_PATH),
               {"--settings", QString::fromStdString((top / "settings").string()), "status"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000));
    const std::string toolErr = tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << toolErr;
    EXPECT_NE(toolErr.find("flc: through the running program's link to Ethernet " + address +
                           ":58176, at its access level Operator"),
              std::string::npos)
        << toolErr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError().toStdString();
            return err.find(" left after ") != std::string::npos;
        },
        10000))
        << err;

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(program.exitCode(), 0) << err;
    EXPECT_FALSE(fs::exists(socket)) << err;
    EXPECT_NE(sim.control("stats").get().find("connections=1 "), std::string::npos);
    sim.stop();
    fs::remove_all(top);
}

} // namespace
} // namespace flc::test
