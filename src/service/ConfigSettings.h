#pragma once

#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace flc::service {

/// Which window shows GetSetting answers.
enum class SettingTarget { Supervisor, Engineering };

/// The laser's numbered settings: GetSetting (23) and SetSetting (24) requests through the
/// poll cycle's request slot, their decoders, and what an answer shows in the supervisor and
/// engineering windows. The laser decides access and ranges; this only reports its answer.
class ConfigSettings {
public:
    static constexpr std::size_t kStoredSettings = 100;

    ConfigSettings(state::Windows& windows, state::SettingsBlock& settings, link::PollCycle& poll,
                   link::PollInputs& inputs);

    void registerDecoders(link::CommandEngine& engine);

    /// Requests one setting; the answer goes to the current display target. A sequence's step
    /// (`link::Requester::Sequence`) yields to the user's requests, and its answer stores the
    /// value without taking the panels that show the user's answers.
    void getSetting(std::uint8_t index, link::Requester by = link::Requester::User);
    void setSetting(std::uint8_t index, std::int32_t value,
                    link::Requester by = link::Requester::User);

    void decodeGetSetting(std::span<const std::uint8_t> payload);
    void decodeSetSetting(std::span<const std::uint8_t> payload);

    /// The engineering and supervisor get buttons choose where answers are shown; automatic
    /// reads go to whichever was chosen last.
    SettingTarget displayTarget = SettingTarget::Supervisor;

    /// Filled by successful GetSetting answers for indexes below 100.
    std::array<std::int32_t, kStoredSettings> values{};
    /// Per batch position: whether the last SetSetting answer for it reported success.
    std::array<bool, kStoredSettings> writeOk{};
    /// The status texts of the last GetSetting and SetSetting answers, a sequence's too (which
    /// no panel shows).
    std::string lastGetStatusText;
    std::string lastSetStatusText;
    /// Set by a successful SetSetting answer; read and cleared by the MAC address tool.
    bool setSettingAccepted = false;
    /// Bytes 4 to 6 of the laser's MAC address (setting 26, read on the supervisor target).
    /// Whether it was read and whether it is programmed live in PollInputs (macAddressRead,
    /// macAddressAssigned), where the access rules read them.
    std::array<std::uint8_t, 3> macTail{};
    /// The memory batch's current position (0 when no batch runs or the last ended normally);
    /// a batch write's own answers record their result here.
    std::size_t batchPosition = 0;

    /// After each GetSetting answer has been shown (the memory batch read continues here).
    std::function<void()> getSettingAnswered;
    /// After each SetSetting answer has been shown (the firmware tool and the batch write).
    std::function<void()> setSettingAnswered;

private:
    [[nodiscard]] std::string message(int index) const;
    [[nodiscard]] std::string getStatusText(std::uint8_t status) const;
    [[nodiscard]] std::string setStatusText(std::uint8_t status) const;
    void showOnSupervisor(std::span<const std::uint8_t> p, std::int32_t value,
                          const std::array<std::string, 4>& byteTexts,
                          const std::string& valueText);

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    link::PollCycle& poll_;
    link::PollInputs& inputs_;
};

} // namespace flc::service
