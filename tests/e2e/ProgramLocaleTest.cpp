// The real executable under a comma-decimal locale: Qt adopts LC_ALL at start-up, yet the
// numbers the program writes keep their point.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <locale.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Under this locale a locale-aware number format writes a comma as its decimal mark.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// newlocale returns null when the locale is not generated on this machine; on success, the handle
// is only a probe and is freed again.
bool localeInstalled(const char* name) {
    const locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (l == nullptr) {
        return false;
    }
    freelocale(l);
    return true;
}

TEST(ProgramLocale, DiagnosticTimesKeepTheirPointUnderAGermanLocale) {
    // The test fails rather than skips, so a missing locale cannot pass unnoticed.
    ASSERT_TRUE(localeInstalled(kCommaLocale))
        << kCommaLocale << " is not installed: run scripts/install-deps.sh (it generates it)";
    const fs::path dir =
        fs::temp_directory_path() / ("flc-process-locale-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.string()));
    auto env = QProcessEnvironment::systemEnvironment();
    // The child gets LC_ALL in its environment, and Qt adopts it at start-up.
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kCommaLocale));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FLC_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray err;
    // Standard error is read in pieces and collected in err, because a line can arrive split
    // across reads.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += program.readAllStandardError();
            return err.contains("link: port type");
        },
        20000))
        << err.constData();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // Notes written while the program closes are added to err before it is checked.
    ASSERT_TRUE(program.waitForFinished(20000));
    err += program.readAllStandardError();

    // Every note starts with the seconds since start-up, "%8.3f".
    const QRegularExpression stamp(QStringLiteral(R"(^\[ *\d+(.)\d{3}\] )"),
                                   QRegularExpression::MultilineOption);
    int stamps = 0;
    // Capture 1 is the single character between the whole seconds and the three decimals;
    // MultilineOption lets ^ match at the start of every note.
    for (auto it = stamp.globalMatch(QString::fromUtf8(err)); it.hasNext(); ++stamps) {
        EXPECT_EQ(it.next().captured(1), QStringLiteral(".")) << err.constData();
    }
    // At least one stamp must match; otherwise the loop above would check nothing.
    EXPECT_GT(stamps, 0) << err.constData();
    fs::remove_all(dir);
}

} // namespace
