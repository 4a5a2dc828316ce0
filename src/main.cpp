#include "app/SettingsFolder.h"
#include "platform/SignalWatcher.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/GuardedApplication.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: fibre-laser-control [--settings DIR | --user-config] [--trace FILE] [Qt options]\n"
    "The control and service program for the Q7 fibre laser.\n"
    "  --settings DIR  keep the settings file Q7Settings.ini in DIR\n"
    "  --user-config   keep it in the user's configuration folder (as the desktop menu\n"
    "                  starts the program)\n"
    "  --trace FILE    write every request and response to FILE (for q7sim --replay)\n"
    "  --help          print this text and exit\n"
    "  --version       print the version and exit\n"
    "Without --settings the settings file is Q7Settings.ini in the working directory when\n"
    "it holds one, else in $XDG_CONFIG_HOME/fibre-laser-control (by default\n"
    "~/.config/fibre-laser-control), created on first start. flc reads the same file.\n";

struct CommandLine {
    bool help = false;
    bool version = false;
    bool userConfig = false;
    std::optional<std::filesystem::path> settings;
    std::optional<std::string> trace;
    std::string error;
};

/// Only the program's own options; the rest is Qt's.
CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine c;
    for (int i = 1; i < argc && c.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            c.help = true;
        } else if (arg == "--version") {
            c.version = true;
        } else if (arg == "--user-config") {
            c.userConfig = true;
        } else if (arg == "--settings" || arg == "--trace") {
            if (!hasValue) {
                c.error = std::string(arg) + " needs a value";
            } else if (arg == "--settings") {
                c.settings = argv[++i];
            } else {
                c.trace = argv[++i];
            }
        }
    }
    return c;
}

/// Qt needs a runtime folder private to the user. Without XDG_RUNTIME_DIR (no login session:
/// su, a service, a container) the program makes a fresh one, mode 0700, and removes it at
/// exit: a fixed name in the shared temporary folder could already belong to another user or
/// be a link planted by one.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        if (given != nullptr && given[0] != '\0') {
            return;
        }
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            base = "/tmp";
        }
        std::string name = (base / "fibre-laser-control-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            std::fprintf(stderr, "fibre-laser-control: cannot create a runtime folder in %s: %s\n",
                         base.c_str(), std::strerror(errno));
            return;
        }
        folder_ = name;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

private:
    std::filesystem::path folder_;
};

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
}

/// The folder that holds the settings file, by the rule flc follows too. The user's
/// configuration folder is created on first start; one that cannot be created is still used:
/// the close then reports the failed save.
std::filesystem::path settingsFolder(const CommandLine& line) {
    std::error_code ec;
    std::filesystem::path working = std::filesystem::current_path(ec);
    if (ec) {
        working = ".";
    }
    const auto choice =
        flc::app::chooseSettingsFolder(line.settings, line.userConfig, working,
                                       std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    using Source = flc::app::SettingsFolderChoice::Source;
    if (choice.source == Source::NoUserFolder) {
        std::fprintf(stderr, "fibre-laser-control: neither XDG_CONFIG_HOME nor HOME names a "
                             "folder; keeping the settings in the working directory\n");
    } else if (choice.source == Source::UserFolder) {
        if (const std::string problem = flc::app::ensureFolder(choice.folder); !problem.empty()) {
            std::fprintf(stderr, "fibre-laser-control: cannot create %s: %s\n",
                         choice.folder.c_str(), problem.c_str());
        }
    }
    return choice.folder;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "fibre-laser-control: %s\n%s", line.error.c_str(), kUsage);
        return 2;
    }
    // Before anything else: these only print.
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::puts("fibre-laser-control " FLC_VERSION);
        return 0;
    }
    try {
        chooseDisplay();
        const PrivateRuntimeFolder runtime;
        const std::filesystem::path folder = settingsFolder(line);
        flc::ui::GuardedApplication qapp(argc, argv);
        qapp.setApplicationName("Fibre Laser Control");
        qapp.setApplicationDisplayName("Fibre Laser Control");
        qapp.setFont(flc::ui::pixelFont(11));

        // First, so a signal during start-up waits for the event loop instead of killing the
        // program half-way; the close then finds the settings not yet loaded and keeps the file.
        flc::platform::SignalWatcher watcher;
        flc::ui::Application program(folder);
        // --trace FILE: every request and response, for support and q7sim --replay.
        if (std::string error; line.trace && !program.setTraceFile(*line.trace, error)) {
            std::fprintf(stderr, "fibre-laser-control: cannot write the trace file %s: %s\n",
                         line.trace->c_str(), error.c_str());
            return 2;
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
