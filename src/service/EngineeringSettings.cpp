/*
 * Drives the get and set setting rows of the engineering window and keeps their list positions in
 * the SettingsBlock so that startUp can restore them. The list handlers use the kSettingNames
 * table to choose whether the value edit, the alarm list or a note shows. The two button handlers
 * read the chosen setting, put a placeholder in the status panel and pass the request to
 * ConfigSettings. rebuildSettingLists replaces both lists once the firmware version and RIC flag
 * are known.
 */
#include "service/EngineeringSettings.h"

#include "core/Text.h"
#include "service/SettingVocabulary.h"
#include "state/MessageTable.h"

#include <vector>

namespace flc::service {

namespace {
constexpr const char* kPlaceholder = "------";
constexpr const char* kCannotRead = "Cannot Read";
constexpr const char* kSupervisorTab = "Supervisor Tab";
/// Characters of SetSettingEdit read as the value.
constexpr std::size_t kValueChars = 10;

// The items are replaced. A selection that no longer fits the shorter list becomes -1, meaning no
// choice; a selection that still fits is kept.
void setItems(state::ControlState& list, std::span<const std::string_view> names) {
    list.items.assign(names.begin(), names.end());
    if (list.selection >= static_cast<int>(list.items.size())) {
        list.selection = -1;
    }
}
} // namespace

EngineeringSettings::EngineeringSettings(state::Windows& windows, state::SettingsBlock& settings,
                                         ConfigSettings& config, const laser::VersionInfo& version)
    : windows_(windows), settings_(settings), config_(config), version_(version) {
    auto& eng = windows_.engineering;
    setItems(eng["GetSettingComboBox"], initialGetList());
    setItems(eng["SetSettingComboBox"], initialSetList());
    setItems(eng["SetAlarmComboBox"], alarmListItems());
}

void EngineeringSettings::startUp() {
    using state::SettingsBlock;
    auto& eng = windows_.engineering;
    // The set list is applied before the get list. Each handler writes its position back to the
    // SettingsBlock, so the stored values survive the restore.
    eng["SetAlarmComboBox"].selection = settings_.i32(SettingsBlock::EngSetAlarmIndex);
    setListChanged(settings_.i32(SettingsBlock::EngSetSettingIndex));
    getListChanged(settings_.i32(SettingsBlock::EngGetSettingIndex));
}

void EngineeringSettings::getListChanged(int position) {
    settings_.setI32(state::SettingsBlock::EngGetSettingIndex, position);
    auto& eng = windows_.engineering;
    auto& sup = windows_.supervisor;
    eng["GetSettingComboBox"].selection = position;
    // A new choice empties every display of the previous get answer in both windows, and only then
    // does the hook let the supervisor window re-apply its layout.
    for (const char* name : {"SuperGetSettingValuePanel1", "SuperGetSettingValuePanel2",
                             "SuperGetSettingValuePanel3", "SuperGetSettingValuePanel4",
                             "SuperGetSettingValuePanelLarge", "SuperGetSettingStatusPanel"}) {
        sup[name].text.clear();
    }
    eng["GetSettingValuePanel"].text.clear();
    if (supervisorGetDisplayChanged) {
        supervisorGetDisplayChanged();
    }
    // Positions outside the named table, including -1, show the value panel.
    const bool named = position >= 0 && position < static_cast<int>(kNamedSettings);
    const GetDisplay display =
        named ? kSettingNames[static_cast<std::size_t>(position)].get : GetDisplay::Value;
    // The button still sends the request when the value has no place here.
    eng["GetSettingValuePanel"].visible = display == GetDisplay::Value;
    eng["GetSettingLabel"].text = display == GetDisplay::CannotRead      ? kCannotRead
                                  : display == GetDisplay::SupervisorTab ? kSupervisorTab
                                                                         : "";
}

void EngineeringSettings::setListChanged(int position) {
    settings_.setI32(state::SettingsBlock::EngSetSettingIndex, position);
    auto& eng = windows_.engineering;
    eng["SetSettingComboBox"].selection = position;
    // A position past the named table still stores the position and selection, but leaves the
    // inputs as the previous choice left them. A negative position shows the edit.
    if (position >= static_cast<int>(kNamedSettings)) {
        return;
    }
    const SetInput input =
        position >= 0 ? kSettingNames[static_cast<std::size_t>(position)].set : SetInput::Edit;
    eng["SetSettingEdit"].visible = input == SetInput::Edit;
    eng["SetAlarmComboBox"].visible = input == SetInput::AlarmList;
    eng["EngSetSettingLabel"].text = input == SetInput::SupervisorTab ? kSupervisorTab : "";
}

void EngineeringSettings::alarmListChanged(int position) {
    settings_.setI32(state::SettingsBlock::EngSetAlarmIndex, position);
    windows_.engineering["SetAlarmComboBox"].selection = position;
}

void EngineeringSettings::setSettingEditText(std::string text) {
    windows_.engineering["SetSettingEdit"].text = std::move(text);
}

void EngineeringSettings::getSettingClicked() {
    auto& eng = windows_.engineering;
    const int position = eng["GetSettingComboBox"].selection;
    // The selection is sent as one byte, so only 0 to 255 are requested. A selection of -1,
    // meaning no choice, does nothing.
    if (position < 0 || position > 0xFF) {
        return;
    }
    eng["GetSettingValuePanel"].text = kPlaceholder;
    eng["I2CandSetStatusPanel"].text = kPlaceholder;
    // This marks the engineering window as the place where ConfigSettings shows the answer.
    config_.displayTarget = SettingTarget::Engineering;
    config_.getSetting(static_cast<std::uint8_t>(position));
}

void EngineeringSettings::setSettingClicked() {
    auto& eng = windows_.engineering;
    // The stored set position is used rather than the list's selection; setListChanged keeps the
    // two equal.
    const std::int32_t index = settings_.i32(state::SettingsBlock::EngSetSettingIndex);
    if (index < 0 || index > 0xFF) {
        return;
    }
    std::int32_t value = 0;
    if (index == settingIndex::UseInterpreter) {
        value = 1;
    } else if (index == settingIndex::SetAlarm) {
        value = eng["SetAlarmComboBox"].selection;
    } else {
        // The edit's text counts even while the edit is hidden. Any 32-bit pattern, signed or
        // not, is a value; more than 32 bits is refused rather than wrapped.
        const core::TypedNumber typed =
            core::parseTyped(std::string_view(eng["SetSettingEdit"].text).substr(0, kValueChars),
                             INT32_MIN, UINT32_MAX);
        if (typed.status != core::NumberStatus::Ok) {
            eng["I2CandSetStatusPanel"].text = state::lookupAddedMessage(
                typed.status == core::NumberStatus::OutOfRange ? state::addedMsg::EntryOutOfRange
                                                               : state::addedMsg::SettingNotANumber,
                settings_);
            return;
        }
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(typed.value));
    }
    // The placeholder goes in only after the value has passed, so an error message stays until the
    // next attempt.
    eng["I2CandSetStatusPanel"].text = kPlaceholder;
    config_.setSetting(static_cast<std::uint8_t>(index), value);
}

void EngineeringSettings::rebuildSettingLists() {
    const bool ric = version_.ricFitted;
    // Firmware older than kHumiditySettingsFirmware gets only the first kSettingsBeforeHumidity
    // names. The RIC flag picks the name variants and also shows or hides the BDO temperature on
    // the system information window.
    const std::size_t count = version_.firmwareVersion >= kHumiditySettingsFirmware
                                  ? kNamedSettings
                                  : kSettingsBeforeHumidity;
    std::vector<std::string_view> getNames;
    std::vector<std::string_view> setNames;
    for (std::size_t i = 0; i < count; ++i) {
        getNames.push_back(settingName(i, ric, false));
        setNames.push_back(settingName(i, ric, true));
    }
    auto& eng = windows_.engineering;
    setItems(eng["GetSettingComboBox"], getNames);
    setItems(eng["SetSettingComboBox"], setNames);
    auto& info = windows_.systemInfo;
    info["BDOTemperatureLabel"].visible = ric;
    info["BDOTemperaturePanel"].visible = ric;
}

} // namespace flc::service
