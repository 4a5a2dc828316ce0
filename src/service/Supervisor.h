#pragma once

#include "core/Text.h"
#include "laser/LaserOperation.h"
#include "link/PollCycle.h"
#include "service/ServiceHooks.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace flc::service {

/// The supervisor window's actions: clearing the output-fibre alarm, calibration, maintenance
/// operations, reading and writing the user-level settings with an editor suited to each, and
/// the way back to Operator level. The answers are shown by the decoders of the laser and
/// settings subsystems; the choices and last values typed are kept in the settings block.
class Supervisor {
public:
    /// Setting index of each item of the get list and of the set list.
    static constexpr std::array<int, 12> kGetIndexes{14, 21, 22, 23, 24, 25,
                                                     26, 27, 29, 30, 31, 32};
    static constexpr std::array<int, 10> kSetIndexes{14, 21, 22, 23, 24, 25, 26, 30, 31, 32};

    /// Items of the set list.
    enum SetItem : int {
        SafetyDelay = 0,
        StaticIp,
        StaticMask,
        EthernetMode,
        PilotTimeout,
        StaticGateway,
        FlashEthernet,
        PilotSetup,
        Solenoid,
        OpfAlarm,
    };

    /// Pilot-laser set-up check boxes in the order of their bits in setting 30.
    static constexpr std::array<std::string_view, 12> kSetRalBoxes{
        "SetRalEmitAllowOnCheckBox",  "SetRalIdleAllowOnCheckBox",  "SetRalDelayAllowOnCheckBox",
        "SetRalOtherAllowOnCheckBox", "SetRalEmitAutoOnCheckBox",   "SetRalIdleAutoOnCheckBox",
        "SetRalDelayAutoOnCheckBox",  "SetRalOtherAutoOnCheckBox",  "SetRalEmitAutoOffCheckBox",
        "SetRalIdleAutoOffCheckBox",  "SetRalDelayAutoOffCheckBox", "SetRalOtherAutoOffCheckBox"};

    Supervisor(state::Windows& windows, state::SettingsBlock& settings, link::PollCycle& poll,
               laser::LaserOperation& laser, const ServiceHooks& hooks);

    /// First texts, when the window is created.
    void create();
    /// The initialisation pass: remembered list items, their displays and editors.
    void startUp();
    /// After a language switch: the lists and editors whose texts are in the language.
    void languageChanged();

    /// The operator window's "Supervisor" button.
    void open();
    void closeClicked();
    void backToOperatorClicked();
    void setupLoggingClicked();
    void flashEthernetClicked();

    void clearFibreAlarmClicked();
    void calibrateClicked();

    void maintenanceListChanged(int operation);
    void maintenanceParameterChanged(int position);
    void maintenanceClicked();

    void getListChanged(int position);
    /// Empties the get displays of both windows and shows those the selected item uses.
    void refreshGetDisplay();
    void getSettingClicked();

    void setListChanged(int item);
    void setParameterChanged(int position);
    void setSettingClicked();
    /// Text typed into one of the set editors.
    void editText(std::string_view control, std::string text);
    /// A pilot-laser set-up box ticked or cleared; `bit` is its bit in setting 30.
    void ralBoxClicked(int bit, bool ticked);

    /// The flashing window was shown by "Flash Binary File"; the composition root activates it.
    std::function<void()> flashBootShown;

    [[nodiscard]] static int getIndex(int position);
    [[nodiscard]] static int setIndex(int position);

private:
    void fillMaintenanceParameters();
    [[nodiscard]] int setItem() const;
    void refuse(core::NumberStatus why);

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    link::PollCycle& poll_;
    laser::LaserOperation& laser_;
    const ServiceHooks& hooks_;
};

} // namespace flc::service
