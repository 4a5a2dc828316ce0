#pragma once

#include "laser/VersionInfo.h"
#include "service/ConfigSettings.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <functional>
#include <string>

namespace flc::service {

/// The engineering window's get and set setting rows ("Set Parameters" group): the two setting
/// lists, the alarm list, their remembered positions and the two buttons.
class EngineeringSettings {
public:
    EngineeringSettings(state::Windows& windows, state::SettingsBlock& settings,
                        ConfigSettings& config, const laser::VersionInfo& version);

    /// Start-up: restores the three list positions and applies the two setting selections.
    void startUp();

    void getSettingClicked();
    void setSettingClicked();
    void getListChanged(int position);
    void setListChanged(int position);
    void alarmListChanged(int position);
    /// The text of SetSettingEdit as the user typed it.
    void setSettingEditText(std::string text);

    /// After every version answer: the setting names for this firmware and RIC module.
    void rebuildSettingLists();

    /// Re-applies the supervisor window's get-display choice after the get displays were
    /// emptied; set by the supervisor window's owner.
    std::function<void()> supervisorGetDisplayChanged;

private:
    state::Windows& windows_;
    state::SettingsBlock& settings_;
    ConfigSettings& config_;
    const laser::VersionInfo& version_;
};

} // namespace flc::service
