#pragma once

#include <cstdint>
#include <functional>

namespace flc::service {

/// Actions of the settings get/set and access-level subsystems that the engineering and
/// supervisor windows call. The composition root connects them; an unset hook does nothing.
struct ServiceHooks {
    // Supervisor window.
    /// Show GetSetting answers in the supervisor window, then read setting `index`.
    std::function<void(int index)> supervisorGetSetting;
    /// Write setting `index`.
    std::function<void(int index, std::int32_t value)> setSetting;
    /// Drop the laser back to Operator level.
    std::function<void()> revertToOperator;

    // Engineering window, "Set Parameters" group: the lists' selections are already in the
    // window state when these run. The list hooks also run once in the initialisation pass
    // with the remembered positions.
    std::function<void()> getSettingClicked;
    std::function<void()> setSettingClicked;
    std::function<void(int position)> getListChanged;
    std::function<void(int position)> setListChanged;
    std::function<void(int position)> alarmListChanged;
};

} // namespace flc::service
