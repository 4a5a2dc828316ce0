#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace flc::app {

/// Where a program started from the desktop menu keeps its settings file:
/// `$XDG_CONFIG_HOME/fibre-laser-control`, or `$HOME/.config/fibre-laser-control` when the
/// variable is unset, empty or relative (the XDG rule). Nothing when neither gives an absolute
/// folder. Started from a shell the program uses its working directory instead.
[[nodiscard]] std::optional<std::filesystem::path> userSettingsFolder(const char* xdgConfigHome,
                                                                      const char* home);

/// Creates the folder (and its parents) when missing. Returns an empty text when it exists
/// afterwards, else the reason in words.
[[nodiscard]] std::string ensureFolder(const std::filesystem::path& folder);

} // namespace flc::app
