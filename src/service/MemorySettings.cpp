/*
 * Drives the memory settings window. A batch read walks the stored settings one GetSetting answer
 * at a time, and a batch write walks the editable ones one SetSetting answer at a time, both sent
 * through the poll cycle at Sequence priority. The batch position lives in config_.batchPosition,
 * which is shared with ConfigSettings, while step_ counts answers for the progress text.
 * laserValues_ remembers what the laser held so a write can list its changes, and givenVersion_
 * holds a model text from a file or the user that overrides the laser's. Files are saved and
 * loaded through MemoryFile.
 */
#include "service/MemorySettings.h"

#include "core/Text.h"
#include "service/MemoryFile.h"

#include <algorithm>

namespace flc::service {

namespace {

constexpr std::string_view kStatus = "MemoryStatusPanel";
constexpr std::string_view kVersionEdit = "MemoryVersionEdit";
// kFileNameArea is the size of the settings-block text area that remembers a chosen file name, and
// kStoredNameLength is the most characters stored there; saveClicked and loadClicked cut the name
// to that length.
constexpr std::size_t kFileNameArea = 300;
constexpr std::size_t kStoredNameLength = 100;
// The batches' requests yield to the user's.
constexpr link::Requester kStep = link::Requester::Sequence;

/// The batch read visits 0-12, 14, 15, 16 and 35; past the end is 100.
std::size_t nextRead(std::size_t index) {
    // Starting from 0, this yields 1 to 12, then 14, 15, 16, 35 and finally kStoredSettings. That
    // is 17 positions, matching kReadSteps.
    if (index == 12) {
        return 14;
    }
    if (index == 16) {
        return 35;
    }
    if (index == 35) {
        return ConfigSettings::kStoredSettings;
    }
    return index + 1;
}

/// The batch write skips 1 and 7 (RIC limits), 13 (internal power) and never writes 35.
std::size_t nextWrite(std::size_t index) {
    // Starting from 0, this yields 2 to 6, 8 to 12, 14, 15, 16 and then kStoredSettings. That is
    // 14 positions, exactly the indexes in kFields, matching kWriteSteps.
    if (index == 0) {
        return 2;
    }
    if (index == 6) {
        return 8;
    }
    if (index == 12) {
        return 14;
    }
    if (index == 16) {
        return ConfigSettings::kStoredSettings;
    }
    return index + 1;
}

} // namespace

MemorySettings::MemorySettings(state::Windows& windows, state::SettingsBlock& settings,
                               link::PollCycle& poll, ConfigSettings& config,
                               laser::LaserOperation& laser, MemoryDialogs& dialogs)
    : windows_(windows), settings_(settings), poll_(poll), config_(config), laser_(laser),
      dialogs_(dialogs) {}

void MemorySettings::create() {
    auto& w = windows_.settings;
    w.caption = "Laser Settings";
    for (const Field& f : kFields) {
        w[f.edit].text = "??";
    }
    w[kVersionEdit].text = "??";
    // Write and save stay disabled until a read or a file load provides values to send or store.
    w["MemoryWriteButton"].enabled = false;
    w["MemoryFileSaveButton"].enabled = false;
    w["MemoryCancelButton"].enabled = false;
}

// While a batch runs, the buttons that start one are disabled. When idle, write and save are left
// untouched, so after a cancel they stay disabled; only a finished batch or a good load enables
// them again.
void MemorySettings::setRunning(bool read, bool write) {
    readRunning_ = read;
    writeRunning_ = write;
    const bool busy = read || write;
    auto& w = windows_.settings;
    w["MemoryReadButton"].enabled = !busy;
    w["MemoryFileLoadButton"].enabled = !busy;
    w["MemoryCancelButton"].enabled = busy;
    if (busy) {
        w["MemoryWriteButton"].enabled = false;
        w["MemoryFileSaveButton"].enabled = false;
    }
}

// step_ counts the answers already taken. After the first read answer step_ is 1, so the panel
// shows "Reading settings 2 of 17".
void MemorySettings::progress() {
    windows_.settings[kStatus].text =
        readRunning_ ? core::format("Reading settings %zu of %zu", step_ + 1, kReadSteps)
                     : core::format("Writing settings %zu of %zu", step_ + 1, kWriteSteps);
}

// The returned reference points into givenVersion_ or into the laser's version data, so it follows
// changes to either.
const std::string& MemorySettings::versionText() const {
    return givenVersion_ ? *givenVersion_ : laser_.version.versionString;
}

void MemorySettings::versionAnswered() {
    if (givenVersion_) {
        windows_.settings[kVersionEdit].text = laser::VersionDecoder::toUtf8(*givenVersion_);
    }
}

void MemorySettings::startBatchRead() {
    // A read takes the laser's values, and with them its version text.
    givenVersion_.reset();
    setRunning(true, false);
    step_ = 0;
    // Position and step both restart at 0, so a batch never resumes where a cancelled one stopped.
    config_.batchPosition = 0;
    progress();
    config_.getSetting(0, kStep);
}

void MemorySettings::getSettingAnswered() {
    // While the batch's next read still waits behind the user's requests, this answer is the
    // user's. Otherwise it is the batch's own, or the next answer after the batch's read was
    // lost to a time-out, which continues the batch as its own would.
    if (!readRunning_ || poll_.stepPending(link::Command::GetSetting)) {
        return;
    }
    // This moves past the setting just answered; a result of kStoredSettings means the read is
    // complete.
    config_.batchPosition = nextRead(config_.batchPosition);
    ++step_;
    if (config_.batchPosition < ConfigSettings::kStoredSettings) {
        progress();
        config_.getSetting(static_cast<std::uint8_t>(config_.batchPosition), kStep);
        return;
    }
    config_.batchPosition = 0;
    setRunning(false, false);
    // This snapshot is what changesToWrite compares against and what a finished write updates.
    laserValues_ = config_.values;
    showMemorySettings(false);
    auto& w = windows_.settings;
    w["MemoryWriteButton"].enabled = true;
    w["MemoryFileSaveButton"].enabled = true;
    w[kStatus].text = "Settings Read OK";
    // The version is requested last; because givenVersion_ was cleared at the start, its answer
    // becomes the text the window follows.
    laser_.versionDecoder.requestVersion(kStep);
}

std::vector<std::string> MemorySettings::changesToWrite() const {
    std::vector<std::string> changes;
    // This walks the same indexes as a batch write. find_if always finds a field, because
    // nextWrite visits exactly the kFields indexes.
    for (std::size_t i = 0; i < ConfigSettings::kStoredSettings; i = nextWrite(i)) {
        const auto field = std::find_if(kFields.begin(), kFields.end(),
                                        [i](const Field& f) { return f.index == i; });
        const std::int32_t value = config_.values[i];
        // Before any read, every written value is listed, for example "Volt Alarm: not read ->
        // 24". After a read, only differing values are listed, for example "Volt Alarm: 24 -> 26".
        if (!laserValues_) {
            changes.push_back(core::format("%.*s: not read -> %i",
                                           static_cast<int>(field->label.size()),
                                           field->label.data(), value));
        } else if ((*laserValues_)[i] != value) {
            changes.push_back(core::format("%.*s: %i -> %i", static_cast<int>(field->label.size()),
                                           field->label.data(), (*laserValues_)[i], value));
        }
    }
    return changes;
}

void MemorySettings::writeClicked() {
    const std::vector<std::string> changes = changesToWrite();
    // When nothing differs, the write starts without asking.
    if (!changes.empty() && !dialogs_.confirmWrite(changes)) {
        return;
    }
    startBatchWrite();
}

void MemorySettings::startBatchWrite() {
    // A version answer since the text was given may have overwritten the edit: show what will
    // be written.
    windows_.settings[kVersionEdit].text = laser::VersionDecoder::toUtf8(versionText());
    setRunning(false, true);
    step_ = 0;
    config_.batchPosition = 0;
    progress();
    write(0);
}

void MemorySettings::write(std::size_t index) {
    // Failed until the laser's answer to this very write says otherwise.
    config_.writeOk[index] = false;
    config_.setSetting(static_cast<std::uint8_t>(index), config_.values[index], kStep);
}

void MemorySettings::setSettingAnswered() {
    // The same rule as in getSettingAnswered applies: an answer to the user's own request, or one
    // arriving after a cancel, leaves the batch alone.
    if (!writeRunning_ || poll_.stepPending(link::Command::SetSetting)) {
        return;
    }
    config_.batchPosition = nextWrite(config_.batchPosition);
    ++step_;
    if (config_.batchPosition < ConfigSettings::kStoredSettings) {
        progress();
        write(config_.batchPosition);
        return;
    }
    config_.batchPosition = 0;
    setRunning(false, false);
    // Only values the laser confirmed update the snapshot, so a failed write still shows as a
    // change next time.
    if (laserValues_) {
        for (std::size_t i = 0; i < ConfigSettings::kStoredSettings; i = nextWrite(i)) {
            if (config_.writeOk[i]) {
                (*laserValues_)[i] = config_.values[i];
            }
        }
    }
    const bool versionMissing = showMemorySettings(true);
    auto& w = windows_.settings;
    w["MemoryWriteButton"].enabled = true;
    w["MemoryFileSaveButton"].enabled = true;
    // The status reports errors only when the version text counts as missing; failed values show
    // only through their red fills.
    w[kStatus].text = versionMissing ? "Settings Written with ERRORS" : "Settings Written OK";
    // The model text is sent after all the settings, at the same priority.
    laser_.versionDecoder.requestSetModel(versionText(), kStep);
}

void MemorySettings::cancelClicked() {
    if (!readRunning_ && !writeRunning_) {
        return;
    }
    // The flag is read before setRunning clears it; it chooses both the command to cancel and the
    // status text.
    const bool reading = readRunning_;
    // A write not yet sent must not reach the laser after the user stopped the batch.
    poll_.cancelStep(reading ? link::Command::GetSetting : link::Command::SetSetting);
    config_.batchPosition = 0;
    setRunning(false, false);
    windows_.settings[kStatus].text =
        reading ? "Settings read cancelled" : "Settings write cancelled";
}

void MemorySettings::closeClicked() {
    // cancelClicked does nothing when no batch runs, so closing an idle window only hides it.
    cancelClicked();
    windows_.settings.hide();
}

void MemorySettings::linkLost() {
    cancelClicked();
}

bool MemorySettings::showMemorySettings(bool afterWrite) {
    auto& w = windows_.settings;
    for (const Field& f : kFields) {
        auto& edit = w[f.edit];
        edit.text = core::format("%i", config_.values[f.index]);
        // After a write, each field is coloured green or red by writeOk; after a read or a load it
        // is shown white.
        edit.fill = !afterWrite                ? state::kWhite
                    : config_.writeOk[f.index] ? state::kGreen
                                               : state::kRed;
        // The shown text is converted back the same way typed text is, so the value kept is
        // whatever the edit's first f.characters characters give.
        convert(f, edit.text);
    }
    // The first kThresholdCount values also become the alarm thresholds.
    laser_.alarms.setThresholds(std::span(config_.values).first(laser::Alarms::kThresholdCount));
    bool missing = false;
    if (afterWrite) {
        // A version text of two characters or fewer counts as missing; the edit is coloured for
        // this only after a write.
        missing = versionText().size() <= 2;
        w[kVersionEdit].fill = missing ? state::kRed : state::kGreen;
    }
    w[kVersionEdit].text = laser::VersionDecoder::toUtf8(versionText());
    return missing;
}

void MemorySettings::convert(const Field& f, const std::string& text) {
    // As "%i" does, a text without a number leaves the value as it was.
    if (const auto v = core::scanInt(text, f.characters)) {
        config_.values[f.index] = *v;
    }
}

void MemorySettings::editText(std::string_view edit, std::string text) {
    auto& w = windows_.settings;
    if (edit == kVersionEdit) {
        // The typed UTF-8 is converted to single bytes and cut to kVersionCharacters for writing,
        // while the edit keeps the text exactly as typed.
        std::string single = laser::VersionDecoder::toSingleByte(text);
        single.resize(std::min(single.size(), kVersionCharacters));
        givenVersion_ = std::move(single);
        w[kVersionEdit].text = std::move(text);
        return;
    }
    // An edit name that matches neither the version edit nor any field changes nothing.
    for (const Field& f : kFields) {
        if (f.edit == edit) {
            convert(f, text);
            w[f.edit].text = std::move(text);
            return;
        }
    }
}

void MemorySettings::saveClicked() {
    const std::optional<std::string> name = dialogs_.saveFileName();
    if (!name) {
        return;
    }
    settings_.setText(state::SettingsBlock::MemorySaveFileName, kFileNameArea,
                      std::string_view(*name).substr(0, kStoredNameLength));
    MemoryImage image;
    image.values = config_.values;
    image.version = versionText();
    auto& status = windows_.settings[kStatus].text;
    // Any failure other than opening, WriteFailed included, is reported as a write failure.
    switch (MemoryFile::save(*name, image)) {
    case MemoryFile::Status::Ok:
        status = "File Saved OK";
        break;
    case MemoryFile::Status::OpenFailed:
        status = core::format("Could not open file %s ", name->c_str());
        break;
    default:
        status = core::format("Could not write file %s ", name->c_str());
        break;
    }
}

void MemorySettings::loadClicked() {
    const std::optional<std::string> name = dialogs_.openFileName();
    if (!name) {
        return;
    }
    settings_.setText(state::SettingsBlock::MemoryLoadFileName, kFileNameArea,
                      std::string_view(*name).substr(0, kStoredNameLength));
    const MemoryFile::Decoded loaded = MemoryFile::load(*name);
    auto& w = windows_.settings;
    auto& status = w[kStatus].text;
    switch (loaded.status) {
    case MemoryFile::Status::Ok:
        // Only a good file replaces the values and the version. The given version then overrides
        // the laser's until the next batch read clears it.
        config_.values = loaded.image.values;
        givenVersion_ = loaded.image.version;
        status = "File loaded OK";
        w["MemoryWriteButton"].enabled = true;
        w["MemoryFileSaveButton"].enabled = true;
        showMemorySettings(false);
        break;
    // A bad checksum disables write and save until another read or a good load; the other errors
    // leave the buttons as they were.
    case MemoryFile::Status::BadChecksum:
        status = "File has bad checksum!";
        w["MemoryWriteButton"].enabled = false;
        w["MemoryFileSaveButton"].enabled = false;
        break;
    case MemoryFile::Status::TooShort:
        status = core::format("File too short for memory settings (456 bytes): %s", name->c_str());
        break;
    case MemoryFile::Status::TooLong:
        status = core::format("File too long for memory settings (456 bytes): %s", name->c_str());
        break;
    case MemoryFile::Status::Foreign:
        status = core::format("Not a memory settings file: %s", name->c_str());
        break;
    // OpenFailed, and any status not listed above, ends up here.
    default:
        status = core::format("Could not open file %s ", name->c_str());
        break;
    }
}

} // namespace flc::service
