/*
 * Tests how the settings folder is found and made. userSettingsFolder applies the XDG rule to
 * given XDG and HOME strings. ensureFolder creates a folder and returns an empty string, or an
 * error text when it cannot. chooseSettingsFolder picks a given folder, the working folder or the
 * user folder and says which rule chose it. The last two tests build real paths under the temp
 * directory, named by process id, and remove them at the end.
 */
#include "app/SettingsFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using flc::app::chooseSettingsFolder;
using flc::app::ensureFolder;
using flc::app::SettingsFolderChoice;
using flc::app::userSettingsFolder;

// An absolute XDG folder wins. An unset, empty or relative one falls back to HOME/.config. When
// neither gives an absolute path there is no folder, e.g. empty XDG with HOME "home-relative".
TEST(SettingsFolder, FollowsTheXdgRule) {
    struct Row {
        const char* xdg;
        const char* home;
        const char* expected; // nullptr: no folder
    };
    const Row rows[] = {
        {"/x/conf", "/home/u", "/x/conf/fibre-laser-control"},
        {nullptr, "/home/u", "/home/u/.config/fibre-laser-control"},
        {"", "/home/u", "/home/u/.config/fibre-laser-control"},
        {"relative/conf", "/home/u", "/home/u/.config/fibre-laser-control"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
        {nullptr, "home-relative", nullptr},
    };
    for (const Row& r : rows) {
        const auto folder = userSettingsFolder(r.xdg, r.home);
        if (r.expected == nullptr) {
            EXPECT_FALSE(folder.has_value()) << (r.xdg ? r.xdg : "(unset)");
        } else {
            ASSERT_TRUE(folder.has_value()) << (r.xdg ? r.xdg : "(unset)");
            EXPECT_EQ(*folder, fs::path(r.expected));
        }
    }
}

TEST(SettingsFolder, IsCreatedOnceAndAFileInTheWayIsReported) {
    const fs::path top =
        fs::temp_directory_path() / ("flc-settings-folder-test-" + std::to_string(::getpid()));
    fs::remove_all(top);
    const fs::path folder = top / "conf" / "fibre-laser-control";
    // An empty text means success; a second call on the same folder also succeeds.
    EXPECT_EQ(ensureFolder(folder), "");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ensureFolder(folder), "") << "an existing folder is fine";

    const fs::path blocked = top / "file";
    // A plain file at the path, and a path below that file, both give an error text.
    std::ofstream(blocked) << "x";
    EXPECT_NE(ensureFolder(blocked), "");
    EXPECT_NE(ensureFolder(blocked / "below"), "");
    fs::remove_all(top);
}

// The one rule both programs follow: what is given, else a settings file in the working folder,
// else the user's configuration folder, else the working folder.
TEST(SettingsFolder, OneRuleForTheProgramAndTheTool) {
    using Source = SettingsFolderChoice::Source;
    const fs::path top =
        fs::temp_directory_path() / ("flc-settings-folder-rule-" + std::to_string(::getpid()));
    fs::remove_all(top);
    const fs::path withFile = top / "with-file";
    const fs::path empty = top / "empty";
    const fs::path folderInTheWay = top / "folder-in-the-way";
    const fs::path linked = top / "linked";
    fs::create_directories(withFile);
    fs::create_directories(empty);
    // A folder named like the settings file, so the working-folder rule must require a file and
    // not just the name.
    fs::create_directories(folderInTheWay / "Q7Settings.ini");
    fs::create_directories(linked);
    std::ofstream(withFile / "Q7Settings.ini") << "x";
    // A symlink to the file must count as a file.
    fs::create_symlink(withFile / "Q7Settings.ini", linked / "Q7Settings.ini");
    const fs::path conf = top / "conf";
    const fs::path home = top / "home";

    struct Row {
        const char* name;
        std::optional<fs::path> given;
        bool userOnly;
        fs::path working;
        const char* xdg;
        const char* home;
        fs::path expected;
        Source source;
    };
    const std::string confText = conf.string();
    const std::string homeText = home.string();
    const fs::path user = conf / "fibre-laser-control";
    // userOnly rows skip the working folder. When no user folder can be formed, the working folder
    // is used anyway and the source is NoUserFolder. A working folder that does not exist falls
    // through to the user folder.
    const Row rows[] = {
        {"given wins over a file here", top / "given", false, withFile, confText.c_str(),
         homeText.c_str(), top / "given", Source::Given},
        {"given wins over the user folder", top / "given", true, empty, confText.c_str(),
         homeText.c_str(), top / "given", Source::Given},
        {"a file in the working folder", std::nullopt, false, withFile, confText.c_str(),
         homeText.c_str(), withFile, Source::WorkingFolder},
        {"a link to a file counts", std::nullopt, false, linked, confText.c_str(), homeText.c_str(),
         linked, Source::WorkingFolder},
        {"the menu skips the working folder", std::nullopt, true, withFile, confText.c_str(),
         homeText.c_str(), user, Source::UserFolder},
        {"no file here: the user folder", std::nullopt, false, empty, confText.c_str(),
         homeText.c_str(), user, Source::UserFolder},
        {"a folder by that name is no file", std::nullopt, false, folderInTheWay, confText.c_str(),
         homeText.c_str(), user, Source::UserFolder},
        {"HOME alone", std::nullopt, false, empty, nullptr, homeText.c_str(),
         home / ".config" / "fibre-laser-control", Source::UserFolder},
        {"a working folder that is gone", std::nullopt, false, top / "gone", nullptr,
         homeText.c_str(), home / ".config" / "fibre-laser-control", Source::UserFolder},
        {"no user folder: the working folder", std::nullopt, false, empty, "", "relative", empty,
         Source::NoUserFolder},
        {"no user folder, menu: still the working folder", std::nullopt, true, withFile, nullptr,
         nullptr, withFile, Source::NoUserFolder},
    };
    for (const Row& r : rows) {
        const SettingsFolderChoice c =
            chooseSettingsFolder(r.given, r.userOnly, r.working, r.xdg, r.home);
        EXPECT_EQ(c.folder, r.expected) << r.name;
        EXPECT_EQ(c.source, r.source) << r.name;
    }
    // The choice only computes paths; neither the configuration nor the home folder is created.
    EXPECT_FALSE(fs::exists(conf)) << "the rule creates nothing";
    EXPECT_FALSE(fs::exists(home)) << "the rule creates nothing";
    fs::remove_all(top);
}
