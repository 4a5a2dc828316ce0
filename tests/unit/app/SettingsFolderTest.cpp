#include "app/SettingsFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using flc::app::ensureFolder;
using flc::app::userSettingsFolder;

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
    const fs::path top = fs::temp_directory_path() / "flc-settings-folder-test";
    fs::remove_all(top);
    const fs::path folder = top / "conf" / "fibre-laser-control";
    EXPECT_EQ(ensureFolder(folder), "");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ensureFolder(folder), "") << "an existing folder is fine";

    const fs::path blocked = top / "file";
    std::ofstream(blocked) << "x";
    EXPECT_NE(ensureFolder(blocked), "");
    EXPECT_NE(ensureFolder(blocked / "below"), "");
    fs::remove_all(top);
}
