// The real executable: it starts without options in the directory it is given, tells on
// standard error what it does, and closes in order (settings saved) on SIGTERM and SIGINT.
#include "state/SettingsBlock.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ProgramProcess : public ::testing::TestWithParam<int> {};

TEST_P(ProgramProcess, SignalClosesInOrderAndSavesTheSettings) {
    const fs::path dir = fs::temp_directory_path() / ("flc-process-" + std::to_string(GetParam()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.string()));
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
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
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramProcess, ::testing::Values(SIGTERM, SIGINT));

} // namespace
