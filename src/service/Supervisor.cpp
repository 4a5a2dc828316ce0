/*
 * Connects the supervisor window's controls to the settings block and passes the user's actions on
 * to the laser operation, the poll cycle and the optional hooks. Each list choice and each value
 * entered is written to the settings block as soon as it is made. startUp and languageChanged
 * rebuild the lists and editors from those stored values, and any stored position that does not
 * fit its list falls back to the first item. setListChanged shows only the editor the chosen set
 * item uses and fills it from the settings block. setSettingClicked reads that editor back, stores
 * the value, sends the packed value under the item's setting index, and then calls setListChanged
 * again to redraw the editor.
 */
#include "service/Supervisor.h"

#include "core/Baud.h"
#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

namespace flc::service {

using state::SettingsBlock;

namespace {

// Edits are read from their first four characters.
constexpr std::size_t kEditChars = 4;
// Number of positions in the maintenance list; a stored operation outside 0..7 is treated as
// operation 0.
constexpr int kMaintenanceOperations = 8;

// Every control any set item uses. setListChanged hides all of them before showing the ones the
// current item needs, so a control added to an item's case must also be listed here, or it stays
// visible after the item changes.
constexpr std::string_view kEditors[] = {
    "SuperSetSettingEditLarge", "SuperSetSettingEdit1", "SuperSetSettingEdit2",
    "SuperSetSettingEdit3",     "SuperSetSettingEdit4", "SupervisorSetSettingParameterComboBox",
    "FlashEthernetButton",      "SetRalPanel"};

// The first four panels must stay first, because refreshGetDisplay takes them as the four-number
// address display. All six are cleared on every refresh.
constexpr std::string_view kGetValuePanels[] = {
    "SuperGetSettingValuePanel1", "SuperGetSettingValuePanel2",     "SuperGetSettingValuePanel3",
    "SuperGetSettingValuePanel4", "SuperGetSettingValuePanelLarge", "SuperGetSettingStatusPanel"};

/// Where the remembered parameter position of a maintenance operation is kept; 0 for an
/// operation without parameters.
std::size_t parameterOffset(int operation) {
    // Operations 0, 1, 5 and 7 have no parameter. Callers treat the returned 0 as that marker: no
    // selection is restored and nothing is stored.
    switch (operation) {
    case 2:
        return SettingsBlock::MaintEepromRead;
    case 3:
        return SettingsBlock::MaintUartBaud;
    case 4:
        return SettingsBlock::MaintCanOpenId;
    case 6:
        return SettingsBlock::MaintSetCalibration;
    default:
        return 0;
    }
}

/// Where an IP editor's four edits are remembered (edit 1 first); 0 for other items.
std::size_t addressOffset(int item) {
    // Each address occupies four slots, 4 apart from this base, so edit n lives at base + 4*(n-1).
    switch (item) {
    case Supervisor::StaticIp:
        return SettingsBlock::SupervisorStaticIp;
    case Supervisor::StaticMask:
        return SettingsBlock::SupervisorStaticMask;
    case Supervisor::StaticGateway:
        return SettingsBlock::SupervisorStaticGateway;
    default:
        return 0;
    }
}

/// Edit n (1..4) of the four-number editor.
std::string_view editName(int n) {
    static constexpr std::string_view kNames[] = {"SuperSetSettingEdit1", "SuperSetSettingEdit2",
                                                  "SuperSetSettingEdit3", "SuperSetSettingEdit4"};
    // The index is kept within 0..3: n=1 gives 0 and n=4 gives 3. A value outside 1..4 wraps
    // around instead of indexing past the table.
    return kNames[static_cast<std::size_t>(n - 1) % 4];
}

/// A list position, or 0 when nothing is selected.
int listPosition(const state::ControlState& list) {
    // A selection of -1 (nothing chosen) acts as the first item, so actions never pass a negative
    // position on.
    return std::max(list.selection, 0);
}

/// `stored` when it is a position of a list of `count` items, else the first item.
int clampPosition(std::int32_t stored, std::size_t count) {
    // For a list of 12 items, a stored 3 stays 3, while 12 or -1 becomes 0.
    return stored >= 0 && static_cast<std::size_t>(stored) < count ? stored : 0;
}

std::uint32_t lowByte(std::int32_t v) {
    // Keeps bits 0-7 only, so a value shifted into its byte cannot spill into the neighbouring
    // bytes.
    return static_cast<std::uint32_t>(v) & 0xFFU;
}

} // namespace

// Holds references only, so every object passed in, including the hooks, must outlive this
// instance. Each hook is checked for emptiness before it is called.
Supervisor::Supervisor(state::Windows& windows, state::SettingsBlock& settings,
                       link::PollCycle& poll, laser::LaserOperation& laser,
                       const ServiceHooks& hooks)
    : windows_(windows), settings_(settings), poll_(poll), laser_(laser), hooks_(hooks) {}

// Maps a get-list position to its setting index. For example, position 8 gives 29, and any
// position out of range, such as -1, gives the first entry, 14.
int Supervisor::getIndex(int position) {
    return position >= 0 && static_cast<std::size_t>(position) < kGetIndexes.size()
               ? kGetIndexes[static_cast<std::size_t>(position)]
               : kGetIndexes[0];
}

// For example, PilotSetup (position 7) gives 30, the setting whose bits the pilot boxes make up.
int Supervisor::setIndex(int position) {
    return position >= 0 && static_cast<std::size_t>(position) < kSetIndexes.size()
               ? kSetIndexes[static_cast<std::size_t>(position)]
               : kSetIndexes[0];
}

void Supervisor::create() {
    windows_.supervisor["ClearFibreAlarmPanel"].text = "---";
}

void Supervisor::startUp() {
    auto& sup = windows_.supervisor;
    // Stored positions are clamped before use, because the settings block may hold a value that
    // does not fit the list.
    sup["SuperSetSettingComboBox"].selection =
        clampPosition(settings_.i32(SettingsBlock::SupervisorSetSettingIndex), kSetIndexes.size());
    sup["SuperGetSettingComboBox"].selection =
        clampPosition(settings_.i32(SettingsBlock::SupervisorGetSettingIndex), kGetIndexes.size());
    // Both calls write the clamped position back to the settings block and redraw, so after
    // start-up the stored indexes are valid.
    getListChanged(sup["SuperGetSettingComboBox"].selection);
    setListChanged(sup["SuperSetSettingComboBox"].selection);
    // Reads and clamps its own stored operation index.
    fillMaintenanceParameters();
}

void Supervisor::languageChanged() {
    // Both rebuild texts looked up in the current language. The set editor is redrawn for the item
    // currently selected.
    fillMaintenanceParameters();
    setListChanged(setItem());
}

void Supervisor::open() {
    auto& sup = windows_.supervisor;
    // Only these two panels are reset; the other get panels keep their last text.
    sup["SuperGetSettingValuePanel1"].text = "---";
    sup["SuperGetSettingValuePanelLarge"].text = "---";
    sup.show();
}

void Supervisor::closeClicked() {
    windows_.supervisor.hide();
}

void Supervisor::backToOperatorClicked() {
    if (hooks_.revertToOperator) {
        hooks_.revertToOperator();
    }
    windows_.supervisor.hide();
}

void Supervisor::setupLoggingClicked() {
    windows_.logger.show();
}

void Supervisor::flashEthernetClicked() {
    windows_.flashBoot.show();
    // Optional callback set by the owner after construction.
    if (flashBootShown) {
        flashBootShown();
    }
}

void Supervisor::clearFibreAlarmClicked() {
    windows_.supervisor["ClearFibreAlarmPanel"].text = "------";
    laser_.clearFibreAlarmClicked();
}

void Supervisor::calibrateClicked() {
    windows_.supervisor["CalibratePanel"].text = "------";
    poll_.request(link::Command::Calibrate);
}

// ---- maintenance ------------------------------------------------------------------------

void Supervisor::fillMaintenanceParameters() {
    auto& sup = windows_.supervisor;
    // The operation comes from the settings block, not from the combo box, and is written into the
    // combo box here.
    const int operation = clampPosition(settings_.i32(SettingsBlock::SupervisorMaintenanceIndex),
                                        kMaintenanceOperations);
    sup["MaintenanceComboBox"].selection = operation;

    const int language = settings_.i32(SettingsBlock::CurrentLanguage);
    std::vector<std::string> items;
    // Operations with no case get an empty list, which hides the parameter box.
    switch (operation) {
    case 2:
        items = {std::string(state::lookupMessage(state::msg::GainAndOffset, language)),
                 std::string(state::lookupMessage(state::msg::Photodiode, language))};
        break;
    case 3:
        // The laser's own UART setting: 0 automatic, then the table's speeds from 1.
        items.emplace_back("Auto");
        // "Auto" takes position 0, so the k-th speed in the table sits at position k+1.
        for (const std::int32_t baud : core::kBauds) {
            items.push_back(std::to_string(baud));
        }
        break;
    case 4:
        // Position p stands for ID p+1; position 0 is ID 1.
        for (int id = 1; id <= 127; ++id) {
            items.push_back(std::to_string(id));
        }
        break;
    case 6:
        // 255 entries, where each position equals its value.
        for (int value = 0; value <= 254; ++value) {
            items.push_back(std::to_string(value));
        }
        break;
    default:
        break;
    }
    auto& list = sup["MaintenanceParameterComboBox"];
    const std::size_t offset = parameterOffset(operation);
    list.visible = !items.empty();
    // items.size() is read before items is moved on the next line. A stored position beyond the
    // list, such as 200 for the 127 IDs, becomes 0.
    list.selection = offset == 0 ? -1 : clampPosition(settings_.i32(offset), items.size());
    list.items = std::move(items);
}

void Supervisor::maintenanceListChanged(int operation) {
    // The operation must be stored first, because fillMaintenanceParameters reads it back from the
    // settings block.
    settings_.setI32(SettingsBlock::SupervisorMaintenanceIndex, operation);
    fillMaintenanceParameters();
}

void Supervisor::maintenanceParameterChanged(int position) {
    auto& sup = windows_.supervisor;
    sup["MaintenanceParameterComboBox"].selection = position;
    // Operations without a parameter offset store nothing, although the selection is still shown.
    if (const std::size_t offset = parameterOffset(listPosition(sup["MaintenanceComboBox"]));
        offset != 0) {
        settings_.setI32(offset, position);
    }
}

void Supervisor::maintenanceClicked() {
    auto& sup = windows_.supervisor;
    sup["MaintenanceStatusPanel"].text = "-----";
    // List positions are passed, not the values they display; a missing selection counts as 0.
    laser_.maintenanceClicked(listPosition(sup["MaintenanceComboBox"]),
                              listPosition(sup["MaintenanceParameterComboBox"]));
}

// ---- get setting ------------------------------------------------------------------------

void Supervisor::getListChanged(int position) {
    windows_.supervisor["SuperGetSettingComboBox"].selection = position;
    // The position is stored as given, without clamping.
    settings_.setI32(SettingsBlock::SupervisorGetSettingIndex, position);
    refreshGetDisplay();
}

void Supervisor::refreshGetDisplay() {
    auto& sup = windows_.supervisor;
    for (std::string_view panel : kGetValuePanels) {
        // The engineering window's get panel is emptied too, so an old answer does not linger
        // there.
        sup[panel].text.clear();
    }
    windows_.engineering["GetSettingValuePanel"].text.clear();
    const int item = sup["SuperGetSettingComboBox"].selection;
    // Addresses read as four numbers; the pilot-laser set-up as its check boxes.
    const bool address = item == 1 || item == 2 || item == 5 || item == 7;
    const bool pilot = item == 9;
    for (std::string_view panel :
         {kGetValuePanels[0], kGetValuePanels[1], kGetValuePanels[2], kGetValuePanels[3]}) {
        sup[panel].visible = address;
    }
    sup["GetRalPanel"].visible = pilot;
    // The large panel covers every other item, including a selection of -1.
    sup["SuperGetSettingValuePanelLarge"].visible = !address && !pilot;
}

void Supervisor::getSettingClicked() {
    auto& sup = windows_.supervisor;
    // A single space; assigned by count because GCC 12 falsely warns (-Wrestrict) on copying a
    // one-character literal into a string.
    sup["SuperGetSettingValuePanel1"].text.assign(1, ' ');
    sup["SuperGetSettingStatusPanel"].text.assign(1, ' ');
    if (hooks_.supervisorGetSetting) {
        // getIndex maps a selection of -1 to the first setting, 14.
        hooks_.supervisorGetSetting(getIndex(sup["SuperGetSettingComboBox"].selection));
    }
}

// ---- set setting ------------------------------------------------------------------------

int Supervisor::setItem() const {
    // find lets this const method check without touching the control. A missing control and a
    // missing selection both give 0.
    const state::ControlState* list = windows_.supervisor.find("SuperSetSettingComboBox");
    return list == nullptr ? 0 : std::max(list->selection, 0);
}

void Supervisor::setListChanged(int item) {
    auto& sup = windows_.supervisor;
    sup["SuperSetSettingComboBox"].selection = item;
    // The item is stored unclamped; startUp clamps it on the next run.
    settings_.setI32(SettingsBlock::SupervisorSetSettingIndex, item);
    for (std::string_view editor : kEditors) {
        sup[editor].visible = false;
    }
    auto& large = sup["SuperSetSettingEditLarge"];
    auto& parameter = sup["SupervisorSetSettingParameterComboBox"];
    // Clamps the stored choice against items.size() before the items are moved into the box.
    const auto choose = [&parameter](std::vector<std::string> items, std::int32_t stored) {
        parameter.visible = true;
        parameter.selection = clampPosition(stored, items.size());
        parameter.items = std::move(items);
    };
    const int language = settings_.i32(SettingsBlock::CurrentLanguage);
    switch (item) {
    case SafetyDelay:
        large.visible = true;
        large.text = core::format("%i", settings_.i32(SettingsBlock::SupervisorSafetyDelay));
        break;
    case StaticIp:
    case StaticMask:
    case StaticGateway: {
        const std::size_t base = addressOffset(item);
        for (int n = 1; n <= 4; ++n) {
            auto& edit = sup[editName(n)];
            edit.visible = true;
            // For example, edit 3 shows the slot at base + 8.
            edit.text =
                core::format("%i", settings_.i32(base + 4 * static_cast<std::size_t>(n - 1)));
        }
        break;
    }
    case EthernetMode:
        // Position 0 is STATIC and 1 is DHCP; the stored value is that position.
        choose({"STATIC", "DHCP"}, settings_.i32(SettingsBlock::SupervisorEthernetMode));
        break;
    case PilotTimeout:
        large.visible = true;
        large.text = core::format("%i", settings_.u8(SettingsBlock::SupervisorRalTimeout));
        break;
    case FlashEthernet:
        sup["FlashEthernetButton"].visible = true;
        break;
    case PilotSetup:
        sup["SetRalPanel"].visible = true;
        break;
    case Solenoid:
        // The solenoid texts come from the message table in the current language, whereas the OPF
        // alarm choices below are fixed.
        choose({std::string(state::lookupMessage(state::msg::Disable, language)),
                std::string(state::lookupMessage(state::msg::Enable, language))},
               settings_.i32(SettingsBlock::SupervisorSolenoid));
        break;
    case OpfAlarm:
        choose({"Disable", "Enable"}, settings_.i32(SettingsBlock::SupervisorOpfAlarm));
        break;
    default:
        break;
    }
}

void Supervisor::setParameterChanged(int position) {
    windows_.supervisor["SupervisorSetSettingParameterComboBox"].selection = position;
    // The item is read from the set combo box, so only EthernetMode and Solenoid are stored at
    // once.
    switch (setItem()) {
    case EthernetMode:
        settings_.setI32(SettingsBlock::SupervisorEthernetMode, position);
        break;
    case Solenoid:
        settings_.setI32(SettingsBlock::SupervisorSolenoid, position);
        break;
    default:
        break; // the OPF alarm choice is remembered when it is sent
    }
}

// Text for any control that does not exist, or that is not a set edit, is dropped, so typing never
// adds a control.
void Supervisor::editText(std::string_view control, std::string text) {
    // Only the set editors are typed into.
    if (control.starts_with("SuperSetSettingEdit") &&
        windows_.supervisor.find(control) != nullptr) {
        windows_.supervisor[control].text = std::move(text);
    }
}

void Supervisor::ralBoxClicked(int bit, bool ticked) {
    // A bit outside 0..11 is ignored.
    if (bit >= 0 && static_cast<std::size_t>(bit) < kSetRalBoxes.size()) {
        windows_.supervisor[kSetRalBoxes[static_cast<std::size_t>(bit)]].down = ticked;
    }
}

void Supervisor::refuse(core::NumberStatus why) {
    // Any failure other than OutOfRange is reported as not a number.
    windows_.supervisor["SuperSetSettingStatusPanel"].text = state::lookupAddedMessage(
        why == core::NumberStatus::OutOfRange ? state::addedMsg::EntryOutOfRange
                                              : state::addedMsg::EntryNotANumber,
        settings_);
}

void Supervisor::setSettingClicked() {
    auto& sup = windows_.supervisor;
    const int item = setItem();
    // Values the field cannot hold are refused, not wrapped.
    core::NumberStatus why = core::NumberStatus::Ok;
    // Only the first four characters are parsed, so "12345" is read as "1234". `why` keeps the
    // status of the most recent read, which is what refuse shows.
    const auto read = [&sup, &why](std::string_view edit, std::int64_t min, std::int64_t max,
                                   int base = 0) -> std::optional<std::int32_t> {
        const core::TypedNumber n = core::parseTyped(
            std::string_view(sup[edit].text).substr(0, kEditChars), min, max, base);
        why = n.status;
        if (n.status != core::NumberStatus::Ok) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(n.value);
    };
    std::uint32_t value = 0;
    switch (item) {
    case SafetyDelay:
    case PilotTimeout: {
        const std::optional<std::int32_t> v =
            read("SuperSetSettingEditLarge", 0, item == SafetyDelay ? INT32_MAX : 0xFF);
        // A refused entry returns before anything is stored or sent.
        if (!v) {
            refuse(why);
            return;
        }
        if (item == SafetyDelay) {
            settings_.setI32(SettingsBlock::SupervisorSafetyDelay, *v);
        } else {
            settings_.setU8(SettingsBlock::SupervisorRalTimeout, static_cast<std::uint8_t>(*v));
        }
        value = static_cast<std::uint32_t>(*v);
        break;
    }
    case StaticIp:
    case StaticMask:
    case StaticGateway: {
        // All four edits are read before anything is stored, so a bad fourth edit leaves the
        // stored address unchanged.
        std::array<std::int32_t, 4> octets{};
        for (int n = 1; n <= 4; ++n) {
            const std::optional<std::int32_t> v = read(editName(n), 0, 0xFF);
            if (!v) {
                refuse(why);
                return;
            }
            octets[static_cast<std::size_t>(n - 1)] = *v;
        }
        const std::size_t base = addressOffset(item);
        // Edit 1 is the last octet, the least significant byte.
        for (std::size_t i = 0; i < octets.size(); ++i) {
            settings_.setI32(base + 4 * i, octets[i]);
            // For example, edits 10, 0, 0, 192 give 0xC000000A: edit 1 lands in bits 0-7 and edit
            // 4 in bits 24-31.
            value |= lowByte(octets[i]) << (8 * i);
        }
        break;
    }
    case EthernetMode:
        value =
            static_cast<std::uint32_t>(listPosition(sup["SupervisorSetSettingParameterComboBox"]));
        settings_.setI32(SettingsBlock::SupervisorEthernetMode, static_cast<std::int32_t>(value));
        break;
    case FlashEthernet: {
        // The hidden edits still hold the last three MAC bytes typed, edit 1 the 4th byte.
        std::array<std::int32_t, 3> bytes{};
        // Each byte is stored as soon as it is read, so a bad edit 3 leaves the bytes from edits 1
        // and 2 already stored.
        for (int n = 1; n <= 3; ++n) {
            const std::optional<std::int32_t> v = read(editName(n), 0, 0xFF, 16);
            if (!v) {
                refuse(why);
                return;
            }
            bytes[static_cast<std::size_t>(n - 1)] = *v;
            settings_.setU8(SettingsBlock::FlashMacBytes + static_cast<std::size_t>(n - 1),
                            static_cast<std::uint8_t>(lowByte(*v)));
        }
        // Edit 1 lands in bits 16-23: edits 0x12, 0x34, 0x56 give 0x123456.
        value = lowByte(bytes[2]) | lowByte(bytes[1]) << 8 | lowByte(bytes[0]) << 16;
        break;
    }
    case PilotSetup:
        // Box k sets bit k; for example, boxes 0 and 4 ticked give 0x11.
        for (std::size_t bit = 0; bit < kSetRalBoxes.size(); ++bit) {
            if (sup[kSetRalBoxes[bit]].down) {
                value |= 1U << bit;
            }
        }
        settings_.setI32(SettingsBlock::SupervisorRalSetup, static_cast<std::int32_t>(value));
        break;
    case Solenoid:
    case OpfAlarm:
        value =
            static_cast<std::uint32_t>(listPosition(sup["SupervisorSetSettingParameterComboBox"]));
        settings_.setI32(item == Solenoid ? SettingsBlock::SupervisorSolenoid
                                          : SettingsBlock::SupervisorOpfAlarm,
                         static_cast<std::int32_t>(value));
        break;
    // Any other item still sends 0, under the index that setIndex gives it.
    default:
        break;
    }
    sup["SuperSetSettingStatusPanel"].text = "------";
    if (hooks_.setSetting) {
        hooks_.setSetting(setIndex(item), static_cast<std::int32_t>(value));
    }
    // Redraws the editor from the values just stored.
    setListChanged(item);
}

} // namespace flc::service
