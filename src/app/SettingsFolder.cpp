/*
 * Chooses and checks the folder that holds the settings file. An explicit folder wins. Next comes
 * the working folder, but only when it already holds the file and that choice is allowed. Then
 * comes a per-user folder under the XDG config home or the home folder, and last the working
 * folder again. folderProblem and ensureFolder describe any problem as text, where an empty string
 * means none. Filesystem errors come back through error codes rather than exceptions.
 */
#include "app/SettingsFolder.h"

#include "state/SettingsBlock.h"

#include <system_error>

namespace flc::app {

namespace {
constexpr const char* kFolderName = "fibre-laser-control";

bool absolute(const char* path) {
    // Only a path starting with '/' counts. A null or relative value such as "cfg" is ignored, so
    // the next source is tried.
    return path != nullptr && path[0] == '/';
}
} // namespace

std::optional<std::filesystem::path> userSettingsFolder(const char* xdgConfigHome,
                                                        const char* home) {
    if (absolute(xdgConfigHome)) {
        // For example, "/x/cfg" gives "/x/cfg/fibre-laser-control". The home form adds ".config"
        // in between.
        return std::filesystem::path(xdgConfigHome) / kFolderName;
    }
    if (absolute(home)) {
        return std::filesystem::path(home) / ".config" / kFolderName;
    }
    return std::nullopt;
}

SettingsFolderChoice chooseSettingsFolder(const std::optional<std::filesystem::path>& given,
                                          bool userFolderOnly,
                                          const std::filesystem::path& workingFolder,
                                          const char* xdgConfigHome, const char* home) {
    using Source = SettingsFolderChoice::Source;
    if (given) {
        return {*given, Source::Given};
    }
    std::error_code ec;
    // Errors fill ec instead of throwing, so an unreadable working folder is treated as having no
    // settings file.
    if (!userFolderOnly &&
        std::filesystem::is_regular_file(workingFolder / state::SettingsBlock::kFileName, ec)) {
        return {workingFolder, Source::WorkingFolder};
    }
    if (auto folder = userSettingsFolder(xdgConfigHome, home)) {
        return {std::move(*folder), Source::UserFolder};
    }
    // With neither variable absolute, the working folder is used even though it holds no file.
    return {workingFolder, Source::NoUserFolder};
}

std::string folderProblem(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    // This is checked before ec, because a missing path also sets ec yet is reported as its own
    // case.
    if (status.type() == std::filesystem::file_type::not_found) {
        return "the folder does not exist";
    }
    if (ec) {
        return "the folder cannot be reached: " + ec.message();
    }
    if (!std::filesystem::is_directory(status)) {
        return "it names a file, not a folder";
    }
    return {};
}

std::string ensureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An existing folder is not an error here. The later check catches a path that exists but is a
    // file.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return ec.message();
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        return "exists and is not a folder";
    }
    return {};
}

} // namespace flc::app
