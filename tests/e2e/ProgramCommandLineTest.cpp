// The three programs as a user starts them from a shell: --help and --version print and leave
// every folder as it was, and flc reads the settings file the desktop program keeps, found by
// the same rule.
#include "link/LinkState.h"
#include "state/SettingsBlock.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// Everything below `top`, as paths relative to it.
std::vector<std::string> tree(const fs::path& top) {
    // The paths are made relative to top and sorted, so the comparison does not depend on
    // iteration order; a tree holding only the two folders the test makes gives {"cwd", "tmp"},
    // and any file a program wrote, such as home/x, would add "home" and "home/x".
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        found.push_back(fs::relative(entry.path(), top).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Each row starts one program with one option in an empty working folder, then checks the exit,
// the start of standard output, and that nothing was written anywhere under top.
TEST(ProgramCommandLine, HelpAndVersionPrintAndTouchNoFile) {
    struct Row {
        const char* program;
        const char* option;
        const char* output;
    };
    const Row rows[] = {
        {FLC_PROGRAM_PATH, "--help", "usage: fibre-laser-control"},
        {FLC_PROGRAM_PATH, "--version", "fibre-laser-control 5.0\n"},
        {FLC_TOOL_PATH, "--help", "usage: flc"},
        {FLC_TOOL_PATH, "--version", "flc 5.0\n"},
        {Q7SIM_PATH, "--help", "usage: q7sim"},
        {Q7SIM_PATH, "--version", "q7sim 5.0\n"},
    };
    // The process id in the folder name keeps concurrent runs of this test apart.
    const fs::path top =
        fs::temp_directory_path() / ("flc-command-line-" + std::to_string(::getpid()));
    for (const Row& r : rows) {
        // The folder is rebuilt for each row, so a file left by an earlier program is never blamed
        // on the next one.
        fs::remove_all(top);
        fs::create_directories(top / "cwd");
        fs::create_directories(top / "tmp");
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString((top / "cwd").string()));
        // Everything the programs could write to when they start for real.
        auto env = QProcessEnvironment::systemEnvironment();
        // With no display variables, the programs see no screen; HOME, XDG_CONFIG_HOME and TMPDIR
        // point into top but are not created, so a folder a program made there would show up in
        // tree.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.remove("XDG_RUNTIME_DIR");
        env.insert("HOME", QString::fromStdString((top / "home").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((top / "conf").string()));
        env.insert("TMPDIR", QString::fromStdString((top / "tmp").string()));
        process.setProcessEnvironment(env);
        process.start(QString::fromUtf8(r.program), {QString::fromUtf8(r.option)});
        ASSERT_TRUE(process.waitForFinished(20000)) << r.program << ' ' << r.option;
        const std::string out = process.readAllStandardOutput().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << r.program << ' ' << r.option;
        EXPECT_EQ(process.exitCode(), 0) << r.program << ' ' << r.option;
        // rfind(prefix, 0) == 0 means the output starts with the prefix; --help rows check only
        // the first words, and --version rows check the whole line with its newline.
        EXPECT_EQ(out.rfind(r.output, 0), 0U) << r.program << ' ' << r.option << ": " << out;
        // The working folder and tmp must stay empty as well, since tree would list anything
        // inside them.
        EXPECT_EQ(tree(top), (std::vector<std::string>{"cwd", "tmp"}))
            << r.program << ' ' << r.option;
    }
    fs::remove_all(top);
}

/// A settings file in `folder` naming a laser on Ethernet at 127.0.0.`last`; nothing listens
/// there, so flc's "no answer" line says which file it read.
void writeSettings(const fs::path& folder, std::uint8_t last) {
    fs::create_directories(folder);
    flc::state::SettingsBlock s;
    (void)s.load(folder);
    s.setI32(flc::state::SettingsBlock::PortType, flc::link::kPortEthernet);
    // The first octet, 0x7F, sits in the low byte and last in the top byte: last 213 gives
    // 0xD500007F, which flc reports as 127.0.0.213.
    s.setU32(flc::state::SettingsBlock::LaserIpAddress,
             0x7FU | (static_cast<std::uint32_t>(last) << 24U));
    ASSERT_EQ(s.save(), flc::state::SettingsBlock::SaveResult::Saved);
}

TEST(ProgramCommandLine, FlcReadsTheSettingsWhereTheProgramKeepsThem) {
    struct Row {
        const char* name;
        bool xdg;                          // XDG_CONFIG_HOME set, else only HOME
        std::optional<std::uint8_t> here;  // a settings file in the working folder
        std::optional<std::uint8_t> user;  // one in the user's configuration folder
        std::optional<std::uint8_t> given; // one in the folder given with --settings
        const char* expected;
    };
    // The rows set the order: a --settings folder over the working folder, the working folder over
    // the user's configuration folder, and that folder is found by the XDG_CONFIG_HOME or HOME
    // rule.
    const Row rows[] = {
        {"from the home folder: the desktop program's file",
         true,
         {},
         213,
         {},
         "Ethernet 127.0.0.213:"},
        {"HOME/.config without XDG_CONFIG_HOME", false, {}, 214, {}, "Ethernet 127.0.0.214:"},
        {"a file in the working folder comes first", true, 215, 213, {}, "Ethernet 127.0.0.215:"},
        {"--settings over both", true, 215, 213, 216, "Ethernet 127.0.0.216:"},
        {"no file anywhere: said at once", true, {}, {}, {}, "no link given and none saved"},
    };
    const fs::path top =
        fs::temp_directory_path() / ("flc-command-line-settings-" + std::to_string(::getpid()));
    for (const Row& r : rows) {
        fs::remove_all(top);
        fs::create_directories(top / "cwd");
        // The user folder is XDG_CONFIG_HOME/fibre-laser-control, or
        // HOME/.config/fibre-laser-control when XDG_CONFIG_HOME is unset.
        const fs::path user =
            (r.xdg ? top / "conf" : top / "home" / ".config") / "fibre-laser-control";
        if (r.here) {
            writeSettings(top / "cwd", *r.here);
        }
        if (r.user) {
            writeSettings(user, *r.user);
        }
        // A short --timeout keeps each run brief, since nothing answers at the address.
        QStringList args{"--timeout", "1"};
        if (r.given) {
            writeSettings(top / "given", *r.given);
            args << "--settings" << QString::fromStdString((top / "given").string());
        }
        args << "status";
        QProcess flc;
        flc.setWorkingDirectory(QString::fromStdString((top / "cwd").string()));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString((top / "home").string()));
        if (r.xdg) {
            env.insert("XDG_CONFIG_HOME", QString::fromStdString((top / "conf").string()));
        } else {
            env.remove("XDG_CONFIG_HOME");
        }
        flc.setProcessEnvironment(env);
        flc.start(QStringLiteral(FLC_TOOL_PATH), args);
        ASSERT_TRUE(flc.waitForFinished(20000)) << r.name;
        const std::string err = flc.readAllStandardError().toStdString();
        // Exit code 3 is expected for both outcomes: no answer from the address, and no link at
        // all.
        EXPECT_EQ(flc.exitCode(), 3) << r.name << ": " << err;
        EXPECT_NE(err.find(r.expected), std::string::npos) << r.name << ": " << err;
        // The user folder exists only when the row wrote a file there, so flc must not create it.
        EXPECT_EQ(fs::exists(user), r.user.has_value()) << r.name << ": flc creates no folder";
    }
    fs::remove_all(top);
}

} // namespace
