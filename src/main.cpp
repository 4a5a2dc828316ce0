#include "app/SettingsFolder.h"
#include "platform/SignalWatcher.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/GuardedApplication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace {
/// Without a display the program still runs (and talks to the laser) on Qt's offscreen
/// platform, and says so.
void chooseDisplay() {
    const bool haveDisplay = std::getenv("DISPLAY") != nullptr ||
                             std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             std::getenv("QT_QPA_PLATFORM") != nullptr;
    if (!haveDisplay) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::fprintf(stderr, "fibre-laser-control: no display found, running offscreen\n");
    }
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const auto dir = std::filesystem::temp_directory_path() / "fibre-laser-control-runtime";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
}
/// The folder that holds the settings file: the working directory, or with --user-config (how
/// the desktop menu starts the program) the user's configuration folder, created on first start.
/// A folder that cannot be created is still used: the close then reports the failed save.
std::filesystem::path settingsFolder(int argc, char** argv) {
    bool user = false;
    for (int i = 1; i < argc; ++i) {
        user = user || std::strcmp(argv[i], "--user-config") == 0;
    }
    if (!user) {
        return std::filesystem::current_path();
    }
    const auto folder =
        flc::app::userSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!folder) {
        std::fprintf(stderr, "fibre-laser-control: neither XDG_CONFIG_HOME nor HOME names a "
                             "folder; keeping the settings in the working directory\n");
        return std::filesystem::current_path();
    }
    const std::string problem = flc::app::ensureFolder(*folder);
    if (!problem.empty()) {
        std::fprintf(stderr, "fibre-laser-control: cannot create %s: %s\n", folder->c_str(),
                     problem.c_str());
    }
    return *folder;
}
} // namespace

int main(int argc, char** argv) {
    try {
        chooseDisplay();
        const std::filesystem::path folder = settingsFolder(argc, argv);
        flc::ui::GuardedApplication qapp(argc, argv);
        qapp.setApplicationName("Fibre Laser Control");
        qapp.setApplicationDisplayName("Fibre Laser Control");
        qapp.setFont(flc::ui::pixelFont(11));

        // First, so a signal during start-up waits for the event loop instead of killing the
        // program half-way; the close then finds the settings not yet loaded and keeps the file.
        flc::platform::SignalWatcher watcher;
        flc::ui::Application program(folder);
        // --trace FILE: every request and response, for support and q7sim --replay.
        for (int i = 1; i + 1 < argc; ++i) {
            std::string error;
            if (std::string_view(argv[i]) == "--trace" &&
                !program.setTraceFile(argv[i + 1], error)) {
                std::fprintf(stderr, "fibre-laser-control: cannot write the trace file %s: %s\n",
                             argv[i + 1], error.c_str());
                return 2;
            }
        }
        QObject::connect(&watcher, &flc::platform::SignalWatcher::terminationRequested, &program,
                         [&program](int number) {
                             std::fprintf(stderr, "fibre-laser-control: signal %d, closing\n",
                                          number);
                             program.requestClose();
                         });
        QObject::connect(&program, &flc::ui::Application::closed, &qapp, [&program, &qapp] {
            const bool lost = program.context().lastSaveResult() ==
                              flc::state::SettingsBlock::SaveResult::CannotWrite;
            qapp.exit(lost ? 1 : 0);
        });
        program.start();
        return qapp.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fibre-laser-control: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "fibre-laser-control: unknown error\n");
    }
    return 1;
}
