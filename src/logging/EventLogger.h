#pragma once

#include "core/Clock.h"
#include "laser/LaserStatus.h"
#include "laser/VersionInfo.h"
#include "link/LinkState.h"
#include "logging/LogReadBack.h"
#include "logging/LogStorage.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace flc::logging {

/// The event logger: appends alarm and warning changes, laser state changes and periodic
/// temperatures to one text file per laser and month, and carries the logging options
/// window's actions. Runs on the engine tick; all file work is on the caller's thread.
class EventLogger {
public:
    enum class State { Waiting, Active, Disabled, SelectFolder };

    static constexpr std::size_t kFolderArea = 303;
    static constexpr std::int32_t kMinInterval = 5;
    static constexpr std::int32_t kMaxInterval = 1440;
    static constexpr int kHeightOptions = 200;
    static constexpr int kHeightFolders = 420;

    struct Inputs {
        const link::LinkState& link;
        const laser::LaserStatus& status;
        const laser::VersionInfo& version;
    };

    EventLogger(state::Windows& windows, state::SettingsBlock& settings, Inputs inputs,
                LogStorage& storage, const WallClock& clock);

    void create();
    void tick(core::Millis now);
    /// Writes the closing line with the reason and closes the file, if one is open.
    void closeLog(std::string_view reason);

    // The options window.
    void folderButtonClicked();
    void enableClicked(bool down);
    void closeClicked();
    /// A folder of the tree was clicked.
    void folderChosen(const std::string& path);
    void logAllStatesClicked(bool checked);
    void logStatesClicked(bool checked);
    void logTemperaturesClicked(bool checked);
    void intervalEdited(std::string text);
    /// The interval edit was left or Enter was pressed.
    void intervalEntered();

    /// Shows a text in the application message window.
    std::function<void(const std::string&)> showMessage;

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const std::string& filePath() const { return path_; }
    /// This month's file for the connected laser in the chosen folder, whether or not logging
    /// runs: what a support bundle takes. Empty without a folder or before the model is known.
    [[nodiscard]] std::string currentFilePath() const;
    [[nodiscard]] bool fileOpen() const { return file_ != nullptr; }
    [[nodiscard]] const Recorded& recorded() const { return recorded_; }

private:
    [[nodiscard]] std::string folder() const;
    [[nodiscard]] bool folderExists() const;
    void composeFileName();
    void startLogging(core::Millis now);
    [[nodiscard]] bool createFile(core::Millis now);
    [[nodiscard]] bool reopenFile();
    /// Compares and writes; false when a line could not be written. `stampTaken`: the lines
    /// carry the stamp already taken for this check.
    [[nodiscard]] bool check(core::Millis now, bool stampTaken);
    [[nodiscard]] const std::string& stamp();
    [[nodiscard]] bool write(const std::string& text);
    void disable(std::string_view message, const std::string& detail);
    void writeFailed();
    void leaveWaiting(core::Millis now);
    void runActive(core::Millis now);
    void runDisabled();
    void runSelectFolder();
    void showIntervalControls();
    [[nodiscard]] std::int32_t interval() const;
    void setInterval(std::int32_t minutes);
    void setBool(std::size_t offset, bool on);
    [[nodiscard]] bool flag(std::size_t offset) const { return settings_.u8(offset) != 0; }

    state::WindowState& w_;
    state::SettingsBlock& settings_;
    Inputs in_;
    LogStorage& storage_;
    const WallClock& clock_;

    State state_ = State::Waiting;

    std::optional<bool> intervalShown_;
    std::unique_ptr<LogFile> file_;
    std::string path_;
    Recorded recorded_;
    core::Millis lastTemperature_ = 0;
    core::Millis lastNow_ = 0;
    std::string stamp_;
};

} // namespace flc::logging
