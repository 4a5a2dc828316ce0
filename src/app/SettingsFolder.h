#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace flc::app {

/// The user's configuration folder for the settings file: `$XDG_CONFIG_HOME/fibre-laser-control`,
/// or `$HOME/.config/fibre-laser-control` when the variable is unset, empty or relative (the XDG
/// rule). Nothing when neither gives an absolute folder.
[[nodiscard]] std::optional<std::filesystem::path> userSettingsFolder(const char* xdgConfigHome,
                                                                      const char* home);

/// Where the settings file is, by the one rule the program and flc share.
struct SettingsFolderChoice {
    enum class Source {
        Given,         ///< named on the command line
        WorkingFolder, ///< the working folder holds a settings file
        UserFolder,    ///< the user's configuration folder
        NoUserFolder,  ///< no configuration folder can be named: the working folder
    };
    std::filesystem::path folder;
    Source source = Source::Given;
};

/// The folder given on the command line; otherwise the working folder when it holds a settings
/// file (unless `userFolderOnly`, as the desktop menu asks); otherwise the user's configuration
/// folder; otherwise the working folder. Reads nothing but whether the file exists, creates
/// nothing.
[[nodiscard]] SettingsFolderChoice
chooseSettingsFolder(const std::optional<std::filesystem::path>& given, bool userFolderOnly,
                     const std::filesystem::path& workingFolder, const char* xdgConfigHome,
                     const char* home);

/// What keeps the settings file from being kept in `folder`, in words ("the folder does not
/// exist"); empty when the folder is there. Creates nothing.
[[nodiscard]] std::string folderProblem(const std::filesystem::path& folder);

/// Creates the folder (and its parents) when missing. Returns an empty text when it exists
/// afterwards, else the reason in words.
[[nodiscard]] std::string ensureFolder(const std::filesystem::path& folder);

} // namespace flc::app
