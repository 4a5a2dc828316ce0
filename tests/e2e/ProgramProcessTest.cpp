// The real executable: it starts without options, tells on standard error what it does, and
// closes in order on SIGTERM and SIGINT: settings saved, kept as they were when the signal came
// before they were loaded, a failed save reported on standard error and in the exit status,
// with or without a screen. Its settings file and its runtime folder
// are where the user's other programs cannot reach them.
#include "link/LinkState.h"
#include "state/SettingsBlock.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProgramProcess : public ::testing::TestWithParam<int> {};

// Started from a shell in a folder without a settings file: the user's configuration folder.
TEST_P(ProgramProcess, SignalClosesInOrderAndSavesTheSettings) {
    const fs::path top = fs::temp_directory_path() / ("flc-process-" + std::to_string(GetParam()));
    fs::remove_all(top);
    const fs::path cwd = top / "cwd";
    fs::create_directories(cwd);
    const fs::path dir = top / "conf" / "fibre-laser-control";

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(cwd.string()));
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((top / "conf").string()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FLC_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: port type");
        },
        20000))
        << err.constData();
    EXPECT_TRUE(err.contains("no display found, running offscreen"));

    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(program.exitCode(), 0) << err.constData();
    EXPECT_TRUE(err.contains("closed: settings saved")) << err.constData();

    // First run: the file is created at close with the defaults.
    flc::state::SettingsBlock saved;
    ASSERT_EQ(saved.load(dir), flc::state::SettingsBlock::LoadResult::Loaded);
    EXPECT_EQ(saved.u16(flc::state::SettingsBlock::PowerSetpoint), 500);
    EXPECT_EQ(fs::file_size(dir / "Q7Settings.ini"), flc::state::SettingsBlock::kSize);
    EXPECT_TRUE(fs::is_empty(cwd));
    fs::remove_all(top);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramProcess, ::testing::Values(SIGTERM, SIGINT));

// Started from the desktop menu: the settings live in the user's configuration folder, which
// the first start creates, even when the working directory holds a settings file.
TEST(ProgramUserConfig, KeepsTheSettingsInTheConfigurationFolder) {
    const fs::path top =
        fs::temp_directory_path() / ("flc-process-user-config-" + std::to_string(::getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "cwd");
    const fs::path folder = top / "conf" / "fibre-laser-control";
    // An Ethernet link here would be announced as "link: Ethernet", not "link: port type".
    flc::state::SettingsBlock here;
    (void)here.load(top / "cwd");
    here.setI32(flc::state::SettingsBlock::PortType, flc::link::kPortEthernet);
    ASSERT_EQ(here.save(), flc::state::SettingsBlock::SaveResult::Saved);
    const auto hereTime = fs::last_write_time(top / "cwd" / "Q7Settings.ini");

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString((top / "cwd").string()));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((top / "conf").string()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FLC_PROGRAM_PATH), {QStringLiteral("--user-config")});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: port type");
        },
        20000))
        << err.constData();
    EXPECT_TRUE(err.contains(QByteArray::fromStdString((folder / "Q7Settings.ini").string())))
        << err.constData();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitCode(), 0) << err.constData();
    EXPECT_EQ(fs::file_size(folder / "Q7Settings.ini"), flc::state::SettingsBlock::kSize);
    EXPECT_EQ(fs::last_write_time(top / "cwd" / "Q7Settings.ini"), hereTime);
    fs::remove_all(top);
}

// Without XDG_RUNTIME_DIR (su, a service) Qt still gets a runtime folder only this user can
// enter, under a name no other user can take first, and it goes when the program closes.
TEST(ProgramRuntimeFolder, PrivateToTheUserAndRemovedAtClose) {
    const fs::path top =
        fs::temp_directory_path() / ("flc-process-runtime-" + std::to_string(::getpid()));
    fs::remove_all(top);
    const fs::path tmp = top / "tmp";
    fs::create_directories(tmp);
    fs::create_directories(top / "cwd");
    // The fixed name an earlier version used, taken by someone else: it must not matter.
    fs::create_directories(top / "elsewhere");
    fs::create_directory_symlink(top / "elsewhere", tmp / "fibre-laser-control-runtime");

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString((top / "cwd").string()));
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((top / "conf").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FLC_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: port type");
        },
        20000))
        << err.constData();

    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        if (entry.path().filename() != "fibre-laser-control-runtime") {
            made.push_back(entry.path());
        }
    }
    ASSERT_EQ(made.size(), 1U) << err.constData();
    struct stat st {};
    ASSERT_EQ(::lstat(made[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700U);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_TRUE(fs::is_empty(top / "elsewhere"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitCode(), 0) << err.constData();
    EXPECT_FALSE(err.contains("QStandardPaths")) << err.constData();
    EXPECT_FALSE(fs::exists(made[0])) << "removed at close";
    fs::remove_all(top);
}

/// A folder holding a settings file a user made: link, address, set-point and presets.
class ProgramWithSettings : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flc-process-settings-" + std::to_string(GetParam()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        flc::state::SettingsBlock s;
        (void)s.load(dir);
        using S = flc::state::SettingsBlock;
        s.setI32(S::PortType, 1);
        s.setU32(S::LaserIpAddress, 0x0100007F);
        s.setI32(S::SerialPortNumber, 11);
        s.setI32(S::BaudIndex, 6);
        s.setU16(S::PowerSetpoint, 777);
        for (int i = 0; i < S::kPresetCount; ++i) {
            s.setU16(S::PowerPresets + 2 * static_cast<std::size_t>(i),
                     static_cast<std::uint16_t>(110 + i));
        }
        ASSERT_EQ(s.save(), S::SaveResult::Saved);
        original = fileBytes();
    }
    void TearDown() override { fs::remove_all(dir); }

    [[nodiscard]] QByteArray fileBytes() const {
        QFile f(QString::fromStdString((dir / "Q7Settings.ini").string()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void startProgram(QProcess& program, const QString& display = {}) const {
        program.setWorkingDirectory(QString::fromStdString(dir.string()));
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        if (!display.isEmpty()) {
            env.insert("DISPLAY", display);
            // libxkbcommon-x11 strndup()s names that need not end inside their buffer: legal,
            // but ASan's strict string checks report it depending on what follows on the heap.
            QString asan = env.value("ASAN_OPTIONS");
            asan.replace("strict_string_checks=1", "strict_string_checks=0");
            env.insert("ASAN_OPTIONS", asan);
        }
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(FLC_PROGRAM_PATH), {});
    }

    fs::path dir;
    QByteArray original;
};

TEST_P(ProgramWithSettings, SignalDuringStartUpLeavesTheSettingsFileAsItWas) {
    QProcess program;
    // The signal is held back until the program takes it: it arrives before the settings
    // are loaded, however fast the machine.
    program.setChildProcessModifier([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_BLOCK, &set, nullptr);
    });
    startProgram(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    ASSERT_TRUE(program.waitForFinished(20000));
    const QByteArray err = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(program.exitCode(), 0) << err.constData();
    EXPECT_TRUE(err.contains("closed: settings not saved (never loaded)")) << err.constData();
    EXPECT_FALSE(err.contains("closed: settings saved")) << err.constData();
    EXPECT_EQ(fileBytes(), original) << "port type, address, set-point and presets kept";
}

TEST_P(ProgramWithSettings, FailedSaveAtCloseIsReportedAndTheOldFileKept) {
    // The temporary file lands on a device that is always full.
    fs::create_symlink("/dev/full", dir / "Q7Settings.ini.tmp");
    QProcess program;
    startProgram(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: Ethernet");
        },
        20000))
        << err.constData();
    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(program.exitCode(), 1) << err.constData();
    EXPECT_TRUE(err.contains("closed: settings NOT saved")) << err.constData();
    EXPECT_TRUE(err.contains("No space left on device")) << err.constData();
    EXPECT_FALSE(err.contains("closed: settings saved")) << err.constData();
    EXPECT_FALSE(err.contains("failed save is shown")) << "offscreen: no one to show it to";
    EXPECT_EQ(fileBytes(), original);
}

// On a screen, where a close made by the user shows a failed save and waits for an answer, a
// signal still ends the program: a session logout or systemd would not wait for anyone.
TEST_P(ProgramWithSettings, SignalOnAScreenEndsTheProgramWhenTheSettingsFolderVanished) {
    // A virtual screen of its own, on the first free display number from a per-process base.
    QProcess xvfb;
    QString display;
    for (int n = 100 + static_cast<int>(::getpid() % 400); display.isEmpty() && n < 600; ++n) {
        const QString candidate = QStringLiteral(":%1").arg(n);
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            continue;
        }
        xvfb.start(QStringLiteral("Xvfb"), {candidate, QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1024x768x24")});
        ASSERT_TRUE(xvfb.waitForStarted(5000)) << "Xvfb is installed by scripts/install-deps.sh";
        if (QTest::qWaitFor(
                [&] {
                    return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                           xvfb.state() == QProcess::NotRunning;
                },
                10000) &&
            xvfb.state() == QProcess::Running) {
            display = candidate;
        }
    }
    ASSERT_FALSE(display.isEmpty());

    QProcess program;
    startProgram(program, display);
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: Ethernet") || program.state() == QProcess::NotRunning;
        },
        20000))
        << err.constData();
    EXPECT_FALSE(err.contains("running offscreen")) << err.constData();
    // The folder goes while the program runs (a removed USB stick, a cleaned-up folder).
    fs::remove_all(dir);
    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    ASSERT_TRUE(program.waitForFinished(20000)) << "still waiting for someone at the screen";
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(program.exitCode(), 1) << err.constData();
    EXPECT_TRUE(err.contains("closed: settings NOT saved")) << err.constData();
    EXPECT_TRUE(err.contains("No such file or directory")) << err.constData();
    EXPECT_FALSE(err.contains("failed save is shown")) << err.constData();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

// --settings naming a folder that is not there: said at start, and the close that cannot
// save there ends with the failure on standard error and in the exit status.
TEST(ProgramMissingSettingsFolder, SaidAtStartAndTheCloseFails) {
    const fs::path top =
        fs::temp_directory_path() / ("flc-process-missing-folder-" + std::to_string(::getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "cwd");
    const fs::path missing = top / "missing";
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString((top / "cwd").string()));
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FLC_PROGRAM_PATH),
                  {QStringLiteral("--settings"), QString::fromStdString(missing.string())});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: ") || program.state() == QProcess::NotRunning;
        },
        20000))
        << err.constData();
    const QByteArray line = "settings: " + QByteArray::fromStdString(missing.string()) +
                            "/Q7Settings.ini (not found, defaults; the folder does not exist)";
    EXPECT_TRUE(err.contains(line)) << err.constData();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(program.exitCode(), 1) << err.constData();
    EXPECT_TRUE(err.contains("closed: settings NOT saved")) << err.constData();
    EXPECT_FALSE(fs::exists(missing)) << "the program makes no folder it was not asked for";
    fs::remove_all(top);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramWithSettings, ::testing::Values(SIGTERM, SIGINT));

} // namespace
