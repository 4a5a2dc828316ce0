#pragma once

#include "laser/LaserOperation.h"
#include "link/PollCycle.h"
#include "service/ConfigSettings.h"
#include "service/MemoryDialogs.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::service {

/// The memory settings window: batch read and write of the laser's stored limits through the
/// request slot, one setting per answer, and their copy to and from a file.
class MemorySettings {
public:
    struct Field {
        std::string_view edit;
        std::string_view label; ///< as the window labels it, for the list of changes
        std::uint8_t index;
        std::size_t characters; ///< how many leading characters an edit converts
    };
    static constexpr std::array<Field, 14> kFields{{
        {"MemoryVoltAlarmEdit", "Volt Alarm", 0, 4},
        {"MemoryESMAlarmEdit", "ESM Temperature Alarm", 2, 4},
        {"MemoryPSUAlarmEdit", "PSU Temperature Alarm", 3, 4},
        {"MemoryAmbientAlarmEdit", "Ambient Temperature Alarm", 4, 4},
        {"MemoryOSMAlarmEdit", "OSM Temperature Alarm", 5, 4},
        {"MemoryOpticalAlarmEdit", "Optical Temperature Alarm", 6, 4},
        {"memoryESMWarningEdit", "ESM Temperature Warning", 8, 4},
        {"MemoryPSUWarningEdit", "PSU Temperature Warning", 9, 4},
        {"MemoryAmbientWarningEdit", "Ambient Temperature Warning", 10, 4},
        {"MemoryOSMWarningEdit", "OSM Temperature Warning", 11, 4},
        {"MemoryOptivalWarningEdit", "Optical Temperature Warning", 12, 4},
        {"MemorySafetyEdit", "Safety Delay", 14, 5},
        {"MemoryUnitTimeEdit", "Unit On Time", 15, 20},
        {"MemoryEmitTimeEdit", "Unit Emit Time", 16, 20},
    }};
    static constexpr std::size_t kVersionCharacters = 100;
    static constexpr std::size_t kReadSteps = 17;
    static constexpr std::size_t kWriteSteps = 14;

    MemorySettings(state::Windows& windows, state::SettingsBlock& settings, link::PollCycle& poll,
                   ConfigSettings& config, laser::LaserOperation& laser, MemoryDialogs& dialogs);

    /// Caption and first texts, when the window is created.
    void create();

    /// "Read Settings", and once per run from the alarm decoding.
    void startBatchRead();
    /// "Write Settings": asks first when values differ from what the laser holds.
    void writeClicked();
    void startBatchWrite();
    void saveClicked();
    void loadClicked();
    /// Stops a running batch; the answer still on its way is then ignored.
    void cancelClicked();
    void closeClicked();
    /// The link went down: a batch cannot continue, so it ends here instead of waiting.
    void linkLost();

    /// Continue the batches; called after every GetSetting / SetSetting answer.
    void getSettingAnswered();
    void setSettingAnswered();

    /// Text typed into one of the window's edits.
    void editText(std::string_view edit, std::string text);

    /// Refreshes the window from the values; true when the version string counts as missing.
    bool showMemorySettings(bool afterWrite);

    /// "Name: laser -> new" for each shown value a write would change.
    [[nodiscard]] std::vector<std::string> changesToWrite() const;

    /// The version (model) text the window shows, saves and writes: the laser's, until a file
    /// or the user gives another. A later version answer (a reconnection, or the read's own
    /// closing one) does not replace the one given.
    [[nodiscard]] const std::string& versionText() const;
    /// A version answer has rewritten the window's version edit: a text the user loaded or
    /// typed is shown again, since it is the one a write will send.
    void versionAnswered();

    [[nodiscard]] bool batchReadRunning() const { return readRunning_; }
    [[nodiscard]] bool batchWriteRunning() const { return writeRunning_; }

private:
    void setRunning(bool read, bool write);
    void progress();
    void write(std::size_t index);
    void convert(const Field& f, const std::string& text);

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    link::PollCycle& poll_;
    ConfigSettings& config_;
    laser::LaserOperation& laser_;
    MemoryDialogs& dialogs_;

    bool readRunning_ = false;
    bool writeRunning_ = false;
    std::size_t step_ = 0;
    /// The values as the laser held them after the last read or write, if known.
    std::optional<std::array<std::int32_t, ConfigSettings::kStoredSettings>> laserValues_;
    /// A version text loaded from a file or typed; none while the window follows the laser's.
    std::optional<std::string> givenVersion_;
};

} // namespace flc::service
