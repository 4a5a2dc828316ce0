#include "app/SettingsFolder.h"

#include <system_error>

namespace flc::app {

namespace {
constexpr const char* kFolderName = "fibre-laser-control";

bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}
} // namespace

std::optional<std::filesystem::path> userSettingsFolder(const char* xdgConfigHome,
                                                        const char* home) {
    if (absolute(xdgConfigHome)) {
        return std::filesystem::path(xdgConfigHome) / kFolderName;
    }
    if (absolute(home)) {
        return std::filesystem::path(home) / ".config" / kFolderName;
    }
    return std::nullopt;
}

std::string ensureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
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
