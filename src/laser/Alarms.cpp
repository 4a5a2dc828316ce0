/*
 * Decodes the laser's alarm reply into per-flag booleans, counts and alarm and warning texts, and
 * mirrors them into the main window, the system information window and the alarm help memo.
 * decodeAlarms empties both lists and passes four payload bytes through handle, which stores each
 * flag and, for a set bit, appends its text. It then updates the titles and panels, recolours the
 * temperature readouts, advances the rotating one-entry display and, unless the help window is
 * showing, rebuilds the help. Temperature warnings include the limit only after setThresholds has
 * run. The clear-alarm replies become error messages or a supervisor panel text, and the two
 * request methods queue their commands on the poll cycle.
 */
#include "laser/Alarms.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <utility>

namespace flc::laser {

namespace {
// This is appended after each threshold value in the temperature warning texts.
constexpr const char* kDegreesC = "\xC2\xB0"
                                  "C";

// Bits count from the least significant one, so for 0x84 only bit(…, 2) and bit(…, 7) are true.
bool bit(std::uint8_t byte, int n) {
    return ((byte >> n) & 1U) != 0;
}

/// List text of each alarm, by flag index.
constexpr int kAlarmText[kAlarmKindCount] = {
    state::msg::EsmTemperatureOverLimit,
    state::msg::PsuTemperatureOverLimit,
    state::msg::AmbientTemperatureBelowLimit,
    state::msg::OpticalModuleTemperatureOverLimit,
    state::msg::BackReflectionTemperatureOverLimit,
    state::msg::BdoOpenCircuit,
    state::msg::BdoShortCircuit,
    state::msg::BdoTemperatureOverLimit,
    state::msg::PsuFailure,
    state::msg::EsmSnapSwitch,
    state::msg::OsmSnapSwitch,
    state::msg::OutputPowerFail,
    state::msg::InternalError,
    state::msg::MemoryChecksumError,
    state::msg::GroundFault,
    state::msg::CoolantTemperatureBelowLimit,
};

/// Flags carried by bits 0..7 of payload bytes 2, 3 and 4; byte 1 carries four alarms in
/// bits 2, 5, 6 and 7 next to the two summary bits.
constexpr AlarmFlag kByte3[] = {EsmTemperatureWarning,
                                PsuTemperatureWarning,
                                AmbientTemperatureWarning,
                                OpticalModuleTemperatureWarning,
                                BackReflectionTemperatureWarning,
                                CalibrationRequiredWarning,
                                BdoTemperatureWarning,
                                HumidityWarning};
// Bit i of payload byte 4 sets kByte4[i], so bit 0 is BdoShortCircuitAlarm and bit 7 is
// CalibrationFailedWarning; handle files each set bit under alarms or warnings by its flag value.
constexpr AlarmFlag kByte4[] = {
    BdoShortCircuitAlarm, BdoOpenCircuitAlarm, TemperatureSensorWarning, InternalErrorAlarm,
    MemoryChecksumAlarm,  GroundFaultAlarm,    CoolingFailureWarning,    CalibrationFailedWarning};

// Ties one readout in the system information window to the warning and alarm flags that colour it.
struct TemperatureReadout {
    const char* panel;
    const char* label;
    AlarmFlag warning;
    AlarmFlag alarm;
};
// The water temperature has no entry here, so colourTemperatures never recolours it.
constexpr TemperatureReadout kReadouts[] = {
    {"PSUTemperaturePanel", "PSUTemperatureLabel", PsuTemperatureWarning, PsuTemperatureAlarm},
    {"ESMTemperaturePanel", "ESMTemperatureLabel", EsmTemperatureWarning, EsmTemperatureAlarm},
    {"OSMTemperaturePanel", "OSMTemperatureLabel", OpticalModuleTemperatureWarning,
     OpticalModuleTemperatureAlarm},
    {"OSMOptTemperaturePanel", "OSMOptTemperatureLabel", BackReflectionTemperatureWarning,
     BackReflectionTemperatureAlarm},
    {"AmbientTemperaturePanel", "AmbientTemperatureLabel", AmbientTemperatureWarning,
     AmbientTemperatureAlarm},
    {"BDOTemperaturePanel", "BDOTemperatureLabel", BdoTemperatureWarning, BdoTemperatureAlarm},
};

/// The list entry shown for a display index. A leading "None Present" is skipped while the
/// list holds counted texts, so every counted text gets its turn.
std::string shownEntry(const std::vector<std::string>& list, std::int32_t count,
                       std::int32_t index) {
    // The counted texts are the last count entries, so the offset skips a leading placeholder.
    // With {"None Present", "W1"} and count 1, the offset is 1 and index 0 shows "W1". With count
    // 0, index 0 shows the placeholder itself, and an index past the end gives an empty text.
    const std::size_t offset = count > 0 ? list.size() - static_cast<std::size_t>(count) : 0;
    const std::size_t entry = offset + static_cast<std::size_t>(index);
    return entry < list.size() ? list[entry] : std::string();
}
} // namespace

// The windows, settings and status given here are the objects that every decode writes into and
// that supply the language and the cooling type.
Alarms::Alarms(state::Windows& windows, state::SettingsBlock& settings, LaserStatus& status,
               link::PollCycle& poll, const link::PollInputs& inputs, ShowError showError)
    : windows_(windows), settings_(settings), status_(status), poll_(poll), inputs_(inputs),
      showError_(std::move(showError)) {}

std::string Alarms::message(int index) const {
    return state::lookupMessage(index, settings_);
}

// Only the language setting decides this, and it is what keeps bold from being set for Chinese
// texts.
bool Alarms::chinese() const {
    return settings_.i32(state::SettingsBlock::CurrentLanguage) == state::kChinese;
}

// Copies at most as many values as thresholds_ holds and leaves any further slots as they were.
void Alarms::setThresholds(std::span<const std::int32_t> settingValues) {
    const std::size_t n = std::min(settingValues.size(), thresholds_.size());
    std::copy_n(settingValues.begin(), n, thresholds_.begin());
    thresholdsKnown_ = true;
}

// Gives, for example, the prefix + reading + ". ", followed once thresholds are known by the
// limit: a stored 550 prints as "55" and 555 as "55.5", because %.15g adds no trailing zeros.
std::string Alarms::temperatureWarning(int prefix, const TemperatureText& reading,
                                       std::size_t threshold) const {
    std::string text = message(prefix) + reading + ". ";
    if (thresholdsKnown_) {
        text += message(state::msg::AlarmOccursAt);
        text += core::format("%.15g", thresholds_[threshold] / 10.0);
        text += kDegreesC;
        text += ". ";
    }
    return text;
}

std::string Alarms::listText(AlarmFlag flag) const {
    // Alarm flags index kAlarmText directly; every flag from kAlarmKindCount upward is a warning
    // whose text may include a live reading.
    if (flag < kAlarmKindCount) {
        return message(kAlarmText[flag]);
    }
    const LaserStatus& s = status_;
    switch (flag) {
    case EsmTemperatureWarning:
        // The third argument selects a thresholds_ slot; the warnings use slots 1 to 6, and slot 0
        // is not read here.
        return temperatureWarning(state::msg::EsmTemperatureIs, s.esmTemperatureText, 2);
    case PsuTemperatureWarning:
        return temperatureWarning(state::msg::PsuTemperatureIs, s.psuTemperatureText, 3);
    case AmbientTemperatureWarning:
        return temperatureWarning(state::msg::AmbientTemperatureIs, s.ambientTemperatureText, 4);
    case OpticalModuleTemperatureWarning:
        return temperatureWarning(state::msg::OpticalModuleTemperatureIs,
                                  s.opticalModuleTemperatureText, 5);
    case BackReflectionTemperatureWarning:
        return temperatureWarning(state::msg::BackReflectionTemperatureIs,
                                  s.backReflectionTemperatureText, 6);
    case BdoTemperatureWarning:
        return temperatureWarning(state::msg::BdoTemperatureIs, s.bdoTemperatureText, 1);
    case CoolingFailureWarning:
        // One flag has two texts: a water-cooled laser reports it as a water failure and an
        // air-cooled one as a fan failure.
        return message(inputs_.waterCooled ? state::msg::WaterFailure : state::msg::FanFailure);
    case CalibrationFailedWarning:
        return message(state::msg::CalibrationFailed);
    case TemperatureSensorWarning:
        return message(state::msg::TemperatureSensorFault);
    case CalibrationRequiredWarning:
        return message(state::msg::CalibrationRequired);
    case HumidityWarning:
        return message(state::msg::WaterNearDewPoint) + s.waterTemperatureText + ". ";
    // A flag with no text gives an empty entry, which handle still adds to a list and counts.
    default:
        return {};
    }
}

void Alarms::handle(std::uint8_t byte, int bitIndex, AlarmFlag flag) {
    const bool set = bit(byte, bitIndex);
    // The flag is written on every decode, clear bits included, so no handled flag keeps its value
    // from the previous reply.
    status_.alarmFlags[flag] = set;
    if (!set) {
        return;
    }
    // Flags below kAlarmKindCount go to the alarm list and count; all the others go to the
    // warnings.
    if (flag < kAlarmKindCount) {
        alarmList_.push_back(listText(flag));
        ++status_.alarmCount;
    } else {
        warningList_.push_back(listText(flag));
        ++status_.warningCount;
    }
}

void Alarms::decodeAlarms(std::span<const std::uint8_t> payload) {
    // A reply shorter than four bytes is ignored entirely, leaving the previous lists, counts and
    // flags in place.
    if (payload.size() < 4) {
        return;
    }
    alarmList_.clear();
    warningList_.clear();
    // The batch read is started at most once per Alarms object, on the first reply from firmware
    // above 65; if startBatchRead is empty the flag is set anyway, so the read is not tried again.
    if (inputs_.firmwareVersion > 65 && !batchReadStarted_) {
        batchReadStarted_ = true;
        if (startBatchRead) {
            startBatchRead();
        }
    }
    // The counts restart at zero because handle adds one for every set bit.
    status_.alarmCount = 0;
    status_.warningCount = 0;

    const std::uint8_t b1 = payload[0];
    // Bits 0 and 1 summarise alarms and warnings; when one is clear, its list starts with the
    // placeholder, which shownEntry skips whenever the count is above zero.
    if (!bit(b1, 0)) {
        alarmList_.push_back(message(state::msg::NonePresent));
    }
    if (!bit(b1, 1)) {
        warningList_.push_back(message(state::msg::NonePresent));
    }
    handle(b1, 2, PsuFailureAlarm);
    handle(b1, 5, EsmSnapSwitchAlarm);
    handle(b1, 6, OsmSnapSwitchAlarm);
    handle(b1, 7, OutputPowerFailAlarm);

    // Bit 5 of this byte is not mapped to any flag.
    const std::uint8_t b2 = payload[1];
    handle(b2, 0, EsmTemperatureAlarm);
    handle(b2, 1, PsuTemperatureAlarm);
    handle(b2, 2, AmbientTemperatureAlarm);
    handle(b2, 3, OpticalModuleTemperatureAlarm);
    handle(b2, 4, BackReflectionTemperatureAlarm);
    handle(b2, 6, BdoTemperatureAlarm);
    handle(b2, 7, CoolantTemperatureAlarm);

    for (int i = 0; i < 8; ++i) {
        handle(payload[2], i, kByte3[i]);
    }
    for (int i = 0; i < 8; ++i) {
        handle(payload[3], i, kByte4[i]);
    }

    // The order matters: showLists and rotate use the counts just rebuilt, and colourTemperatures
    // uses the flags just set.
    showLists();
    colourTemperatures();
    rotate();
    // The memo is rebuilt only while its window is hidden, so an open help window keeps its text
    // until showAlarmHelp is called again.
    if (!windows_.alarmHelp.visible) {
        buildAlarmHelp();
    }
}

void Alarms::showLists() {
    auto& main = windows_.q7Main;
    const bool zh = chinese();
    const int language = settings_.i32(state::SettingsBlock::CurrentLanguage);
    const std::int32_t alarms = status_.alarmCount;
    const std::int32_t warnings = status_.warningCount;

    // Chinese glyphs stay regular weight: there the bold flag is only ever cleared.
    if (alarms + warnings >= 1) {
        if (!zh) {
            main["AlarmsGroupBox"].bold = true;
        }
        main["HelpButton"].enabled = true;
    } else {
        main["AlarmsGroupBox"].bold = false;
        main["HelpButton"].enabled = false;
    }

    auto& warningsTitle = main["WarningsTitle"];
    if (warnings >= 1) {
        main["WarningsPanel"].fill = state::kYellow;
        if (!zh) {
            warningsTitle.bold = true;
        }
        // With warnings present, the title carries the count, formatted in the current language;
        // with none, it goes back to the plain title.
        warningsTitle.text =
            state::formatUiMessage(state::uiFormat::WarningsCount, warnings, language);
    } else {
        main["WarningsPanel"].fill = kButtonFace;
        warningsTitle.bold = false;
        warningsTitle.text = message(state::msg::WarningsTitle);
    }

    auto& alarmsTitle = main["AlarmsTitle"];
    if (alarms >= 1) {
        main["AlarmsPanel"].fill = state::kRed;
        if (!zh) {
            alarmsTitle.bold = true;
        }
        alarmsTitle.text = state::formatUiMessage(state::uiFormat::AlarmsCount, alarms, language);
        // Clear Alarms is enabled only while there is at least one alarm; warnings alone leave it
        // disabled.
        main["ClearAlarmsButton"].enabled = true;
    } else {
        main["AlarmsPanel"].fill = kButtonFace;
        alarmsTitle.bold = false;
        alarmsTitle.text = message(state::msg::AlarmsTitle);
        main["ClearAlarmsButton"].enabled = false;
    }
}

void Alarms::colourTemperatures() {
    auto& info = windows_.systemInfo;
    const auto& flags = status_.alarmFlags;
    for (const auto& r : kReadouts) {
        auto& panel = info[r.panel];
        auto& label = info[r.label];
        // Every readout is first reset to white fill, black text and regular weight so that no
        // colour from the last reply remains. The checks then run in rising priority: "OR" gives a
        // yellow fill, a warning gives grey fill with yellow text, and an alarm gives bold red
        // text on white. Each later check overrides the earlier ones.
        panel.fill = state::kWhite;
        panel.fontColour = state::kBlack;
        panel.bold = false;
        label.fontColour = state::kBlack;
        if (panel.text == "OR") {
            panel.fill = state::kYellow;
        }
        if (flags[r.warning]) {
            panel.fill = state::kGrey;
            panel.fontColour = state::kYellow;
        }
        if (flags[r.alarm]) {
            panel.fill = state::kWhite;
            panel.fontColour = state::kRed;
            panel.bold = true;
            label.fontColour = state::kRed;
        }
    }
}

void Alarms::rotate() {
    // Each decoded reply counts as one response; after kResponsesPerEntry responses, both lists
    // move on to their next entry together.
    if (++rotation_.responses >= kResponsesPerEntry) {
        rotation_.responses = 0;
        ++rotation_.alarmIndex;
        ++rotation_.warningIndex;
    }
    // ">=" rather than "==": a list that shrank below the index must start again, not run on
    // past its end showing nothing.
    if (rotation_.alarmIndex >= status_.alarmCount) {
        rotation_.alarmIndex = 0;
    }
    if (rotation_.warningIndex >= status_.warningCount) {
        rotation_.warningIndex = 0;
    }
    auto& main = windows_.q7Main;
    // With a count of 0 the index stays at 0, which shows the first list entry (the placeholder
    // when one was added) or an empty text.
    main["AlarmsPanel"].text = shownEntry(alarmList_, status_.alarmCount, rotation_.alarmIndex);
    main["WarningsPanel"].text =
        shownEntry(warningList_, status_.warningCount, rotation_.warningIndex);
}

void Alarms::buildAlarmHelp() {
    auto& memo = windows_.alarmHelp["HelpMemo"].items;
    // The memo is cleared first, so with no flags set the help stays empty.
    memo.clear();
    const auto& f = status_.alarmFlags;
    const bool water = inputs_.waterCooled;
    // The cooling advice follows the laser's cooling type: the chiller for water-cooled lasers,
    // the fans otherwise.
    const int cooling = water ? state::msg::HelpCheckChiller : state::msg::HelpCheckFans;
    // Appends each message in order and then, unless blank is false, a single-space line as a
    // separator; only the humidity warning block passes false.
    auto lines = [&](std::initializer_list<int> messages, bool blank = true) {
        for (const int m : messages) {
            memo.push_back(message(m));
        }
        if (blank) {
            memo.emplace_back(" ");
        }
    };
    // The four internal temperature alarms share one advice block, which is written once however
    // many of them are set.
    const bool internalTemperatureAlarm = f[PsuTemperatureAlarm] || f[EsmTemperatureAlarm] ||
                                          f[OpticalModuleTemperatureAlarm] ||
                                          f[BackReflectionTemperatureAlarm];

    if (internalTemperatureAlarm) {
        lines({state::msg::HelpInternalTemperatureAlarm, cooling, state::msg::HelpClearWhenCooled});
    }
    if (f[AmbientTemperatureAlarm]) {
        lines({state::msg::HelpAmbientTemperatureAlarm});
    }
    if (f[BdoShortCircuitAlarm]) {
        lines({state::msg::HelpBdoShortCircuit, state::msg::HelpRedLaserVisible});
    }
    if (f[BdoOpenCircuitAlarm]) {
        lines({state::msg::HelpBdoOpen, state::msg::HelpBdoClearAttempt,
               state::msg::HelpContactIfNotCleared});
    }
    if (f[BdoTemperatureAlarm]) {
        lines({state::msg::HelpBdoOverTemperature, state::msg::HelpContactIfRecurs});
    }
    if (f[PsuFailureAlarm]) {
        lines({state::msg::HelpPowerSupplyVoltageLow});
    }
    if (f[EsmSnapSwitchAlarm] || f[OsmSnapSwitchAlarm]) {
        lines({state::msg::HelpSnapSwitch, cooling, state::msg::HelpClearWhenCooled});
    }
    if (f[OutputPowerFailAlarm]) {
        lines({state::msg::HelpOutputPowerFail, state::msg::HelpOutputPowerFailPilot,
               state::msg::HelpOutputPowerFailModulation});
    }
    if (f[InternalErrorAlarm]) {
        lines({state::msg::HelpInternalError, state::msg::HelpInternalErrorPersists});
    }
    if (f[MemoryChecksumAlarm]) {
        lines({state::msg::HelpMemoryError});
    }
    if (f[GroundFaultAlarm]) {
        lines({state::msg::HelpGroundFault});
    }
    if (f[CoolantTemperatureAlarm]) {
        lines({state::msg::HelpHumidityAlarm});
    }
    const bool internalTemperatureWarning = f[PsuTemperatureWarning] || f[EsmTemperatureWarning] ||
                                            f[OpticalModuleTemperatureWarning] ||
                                            f[BackReflectionTemperatureWarning];
    // A warning's advice is left out when the matching alarm already gave advice, so a PSU warning
    // together with a PSU alarm prints only the alarm block.
    if (internalTemperatureWarning && !internalTemperatureAlarm) {
        lines({state::msg::HelpInternalTemperatureWarning, cooling});
    }
    if (f[AmbientTemperatureWarning] && !f[AmbientTemperatureAlarm]) {
        lines({state::msg::HelpLowAmbientTemperature});
    }
    if (f[CoolingFailureWarning]) {
        lines({water ? state::msg::HelpWaterFlowFailure : state::msg::HelpFanFailure});
    }
    if (f[CalibrationFailedWarning]) {
        lines({state::msg::HelpCalibrationFailure});
    }
    if (f[TemperatureSensorWarning]) {
        lines({state::msg::HelpTemperatureSensorError});
    }
    if (f[CalibrationRequiredWarning]) {
        lines({state::msg::HelpCalibrationRequired});
    }
    if (f[BdoTemperatureWarning] && !f[BdoTemperatureAlarm]) {
        lines({state::msg::HelpBdoTemperatureApproaching});
    }
    // This pairs with CoolantTemperatureAlarm, whose advice is the humidity alarm text.
    if (f[HumidityWarning] && !f[CoolantTemperatureAlarm]) {
        lines({state::msg::HelpHumidityWarning}, false);
    }
}

void Alarms::showAlarmHelp() {
    // The memo is rebuilt first so that the window opens on the current flags.
    buildAlarmHelp();
    windows_.alarmHelp.show();
}

void Alarms::decodeClearAlarms(std::span<const std::uint8_t> payload) {
    if (payload.empty()) {
        return;
    }
    // A result of 0 means the alarms were cleared and shows nothing; 2 and 3 show a refusal, and
    // any other value shows the unknown-response text.
    switch (payload[0]) {
    case 0:
        return;
    case 2:
        showError_(message(state::msg::AlarmsNotCleared));
        return;
    case 3:
        // For result 3, while the output power fail alarm is set, the text directs the user to the
        // fibre-alarm clear in the supervisor instead of the access-level refusal.
        showError_(message(status_.alarmFlags[OutputPowerFailAlarm]
                               ? state::msg::ClearFibreAlarmsInSupervisor
                               : state::msg::InsufficientAccessToClearAlarms));
        return;
    default:
        showError_(message(state::msg::UnknownResponse));
        return;
    }
}

void Alarms::decodeClearFibreAlarm(std::span<const std::uint8_t> payload) {
    if (payload.empty()) {
        return;
    }
    // The table is indexed by the result byte, 0 to 12; a higher byte shows the unknown-response
    // text.
    static constexpr int kTexts[] = {
        state::msg::AlarmCleared,       state::msg::InsufficientAccessLevel,
        state::msg::PlcPortInUse,       state::msg::KeySwitchOff,
        state::msg::InterlockOpen,      state::msg::ModulationNotPresent,
        state::msg::InternalError,      state::msg::OutputFibreFailed,
        state::msg::SignalFibreFailed,  state::msg::NoAlarmToClear,
        state::msg::NoSignalFromFibres, state::msg::ModulationNotCw,
        state::msg::SpoolsMismatched};
    const std::uint8_t result = payload[0];
    // Unlike decodeClearAlarms, every result, success included, is written to a supervisor window
    // panel rather than passed to showError.
    windows_.supervisor["ClearFibreAlarmPanel"].text =
        message(result < std::size(kTexts) ? kTexts[result] : state::msg::UnknownResponse);
}

void Alarms::requestClearAlarms() {
    // This only queues the command on the poll cycle; nothing here waits for the reply.
    poll_.request(link::Command::ClearAlarms);
}

void Alarms::requestClearFibreAlarm() {
    poll_.request(link::Command::ClearFibreAlarm);
}

} // namespace flc::laser
