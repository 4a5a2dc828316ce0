#pragma once

#include "laser/LaserStatus.h"
#include "laser/ShowError.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace flc::laser {

/// Alarm and warning decoding: flags, the two text lists shown one entry at a time in the
/// operator window, the temperature read-out colours, the help text and the clearing commands.
class Alarms {
public:
    /// The standard button face, for panels without an alarm or warning.
    static constexpr state::Rgb kButtonFace{240, 240, 240};
    /// Responses each list entry stays on screen.
    static constexpr int kResponsesPerEntry = 25;
    static constexpr std::size_t kThresholdCount = 7;

    struct Rotation {
        std::int32_t responses = 0;
        std::int32_t alarmIndex = 0;
        std::int32_t warningIndex = 0;
    };

    Alarms(state::Windows& windows, state::SettingsBlock& settings, LaserStatus& status,
           link::PollCycle& poll, const link::PollInputs& inputs, ShowError showError);

    /// GetAlarms: four flag bytes.
    void decodeAlarms(std::span<const std::uint8_t> payload);
    void decodeClearAlarms(std::span<const std::uint8_t> payload);
    /// Shown in the supervisor window.
    void decodeClearFibreAlarm(std::span<const std::uint8_t> payload);

    void requestClearAlarms();
    void requestClearFibreAlarm();

    /// Rebuilds the alarm help window's text from the current flags.
    void buildAlarmHelp();
    /// Help button: fresh help text, then the help window in front.
    void showAlarmHelp();

    /// The laser's alarm thresholds (tenths of a degree): the first seven memory settings,
    /// copied whenever the memory settings window shows its values.
    void setThresholds(std::span<const std::int32_t> settingValues);

    /// Starts the memory settings batch read once for lasers that report thresholds.
    std::function<void()> startBatchRead;

    [[nodiscard]] const std::vector<std::string>& alarmList() const { return alarmList_; }
    [[nodiscard]] const std::vector<std::string>& warningList() const { return warningList_; }
    [[nodiscard]] const Rotation& rotation() const { return rotation_; }
    [[nodiscard]] bool thresholdsKnown() const { return thresholdsKnown_; }

private:
    void handle(std::uint8_t byte, int bitIndex, AlarmFlag flag);
    [[nodiscard]] std::string listText(AlarmFlag flag) const;
    [[nodiscard]] std::string temperatureWarning(int prefix, const TemperatureText& reading,
                                                 std::size_t threshold) const;
    void showLists();
    void colourTemperatures();
    void rotate();
    [[nodiscard]] std::string message(int index) const;
    [[nodiscard]] bool chinese() const;

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    LaserStatus& status_;
    link::PollCycle& poll_;
    const link::PollInputs& inputs_;
    ShowError showError_;

    std::vector<std::string> alarmList_;
    std::vector<std::string> warningList_;
    Rotation rotation_;
    std::array<std::int32_t, kThresholdCount> thresholds_{};
    bool thresholdsKnown_ = false;
    /// The batch read that supplies the thresholds runs once per program run.
    bool batchReadStarted_ = false;
};

} // namespace flc::laser
