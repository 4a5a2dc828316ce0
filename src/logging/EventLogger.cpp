/*
 * Runs the event logger as a state machine driven by `tick`. It stays in Waiting until the link
 * has polled the status five times. It then copies the stored options into the window, composes
 * this month's file path, and moves to Active, Disabled or SelectFolder. Starting either creates
 * the file, writing every flag and the state, or reopens it and replays it through `LogReadBack`,
 * so `recorded_` matches the file's last lines. In Active, each tick's `check` writes only flags
 * and states that differ from `recorded_`, plus temperatures when the interval has passed. Any
 * failed write drops the file and moves to Disabled.
 */
#include "logging/EventLogger.h"

#include "core/Text.h"
#include "logging/LogLines.h"

#include <array>
#include <limits>

namespace flc::logging {

using state::SettingsBlock;

namespace {

namespace status {
constexpr const char* kInitialising = "Initialising";
constexpr const char* kActive = "Logging data to file";
constexpr const char* kDisabled = "Logging disabled";
constexpr const char* kFolderChanged = "Folder Changed - logging disabled";
constexpr const char* kChangingFolder = "Changing Folder - logging disabled";
constexpr const char* kNoFolder = "Folder does not exist - logging disabled";
constexpr const char* kPathTooLong = "Folder path too long - not selected";
} // namespace status

namespace message {
constexpr std::string_view kFolderGone = "Logging folder no longer exists. Logging is disabled.";
constexpr std::string_view kCannotOpen = "Cannot open log file for writing. Logging is disabled.";
constexpr std::string_view kCannotRewind = "Cannot rewind log file. Logging is disabled.";
constexpr std::string_view kWriteError = "Error writing to log file. Logging is disabled.";
} // namespace message

// One minute in `core::Millis`; the temperature interval is stored in minutes.
constexpr core::Millis kMinute = 60'000;

// States 0 to 4 pass through unchanged. Any higher state logs as 5, the single ALARM state, so 7
// becomes 5.
int loggedState(std::uint8_t laserState) {
    return laserState > 4 ? 5 : laserState;
}

} // namespace

EventLogger::EventLogger(state::Windows& windows, state::SettingsBlock& settings, Inputs inputs,
                         LogStorage& storage, const WallClock& clock)
    : w_(windows.logger), settings_(settings), in_(inputs), storage_(storage), clock_(clock) {}

void EventLogger::create() {
    w_.caption = "Unit Logging Options";
    w_.height = kHeightOptions;
}

std::string EventLogger::folder() const {
    return settings_.text(SettingsBlock::LoggingFolder, kFolderArea);
}

bool EventLogger::folderExists() const {
    return storage_.folderExists(folder());
}

// A '/' is added only when the folder is non-empty and does not already end in one. With an empty
// folder, `path_` is just the bare "<model> YYYY-MM.txt" name.
void EventLogger::composeFileName() {
    const LocalTime t = clock_.localNow();
    std::string dir = folder();
    if (!dir.empty() && dir.back() != '/') {
        dir.push_back('/');
    }
    path_ = dir + lines::fileName(in_.version.modelString, t.year, t.month);
}

// Unlike `composeFileName`, this leaves `path_` alone and returns empty when there is no folder or
// no model. The early return also keeps `dir.back()` from being called on an empty string.
std::string EventLogger::currentFilePath() const {
    if (folder().empty() || in_.version.modelString.empty()) {
        return {};
    }
    const LocalTime t = clock_.localNow();
    std::string dir = folder();
    if (dir.back() != '/') {
        dir.push_back('/');
    }
    return dir + lines::fileName(in_.version.modelString, t.year, t.month);
}

std::int32_t EventLogger::interval() const {
    return settings_.i32(SettingsBlock::LogTemperatureInterval);
}

// Clamps to the range 5 to 1440, so 2 becomes 5 and 2000 becomes 1440. The edit box always shows
// the clamped value.
void EventLogger::setInterval(std::int32_t minutes) {
    const std::int32_t clamped =
        minutes < kMinInterval ? kMinInterval : (minutes > kMaxInterval ? kMaxInterval : minutes);
    settings_.setI32(SettingsBlock::LogTemperatureInterval, clamped);
    w_["LogTemperatureIntervalEdit"].text = core::format("%i", clamped);
}

void EventLogger::setBool(std::size_t offset, bool on) {
    settings_.setU8(offset, on ? 1 : 0);
}

void EventLogger::tick(core::Millis now) {
    // `enableClicked` has no time of its own, so it starts logging with the time of the last tick.
    lastNow_ = now;
    switch (state_) {
    case State::Waiting:
        // Stays in Waiting until the link reports at least five status polls.
        if (in_.link.statusPollCount >= 5) {
            leaveWaiting(now);
        }
        break;
    case State::Active:
        runActive(now);
        break;
    case State::Disabled:
        runDisabled();
        break;
    case State::SelectFolder:
        runSelectFolder();
        break;
    }
    showIntervalControls();
}

// Restarts the temperature timer and drops any open file, then mirrors the stored options into the
// window before choosing the next state.
void EventLogger::leaveWaiting(core::Millis now) {
    lastTemperature_ = now;
    file_.reset();
    w_["StatusPanel"].text = status::kInitialising;
    w_["DirectoryListBox"].visible = false;
    w_["EnableSpeedButton"].down = flag(SettingsBlock::LoggingEnabled);
    w_["LogAllStatesCheckBox"].down = flag(SettingsBlock::LogAllStates);
    w_["LogStatesCheckBox"].down = flag(SettingsBlock::LogStates);
    w_["LogTemperaturesCheckBox"].down = flag(SettingsBlock::LogTemperatures);
    const bool exists = folderExists();
    if (exists) {
        w_["DirectoryListBox"].text = folder();
    }
    composeFileName();
    // Runs the stored interval back through the clamp, which also fills the edit box.
    setInterval(interval());
    // Enabled takes priority even without a folder: `startLogging` then reports the missing folder
    // and moves to SelectFolder.
    if (flag(SettingsBlock::LoggingEnabled)) {
        startLogging(now);
    } else if (exists) {
        state_ = State::Disabled;
        w_["StatusPanel"].text = status::kDisabled;
    } else {
        state_ = State::SelectFolder;
    }
}

void EventLogger::startLogging(core::Millis now) {
    if (!folderExists()) {
        if (showMessage) {
            showMessage(std::string(message::kFolderGone) + "\n\n" + folder());
        }
        state_ = State::SelectFolder;
        return;
    }
    // An existing month file is reopened and replayed; otherwise a new one is created. On failure
    // both paths have already gone to Disabled through `disable`, so Active is set only on
    // success.
    const bool ok = storage_.fileExists(path_) ? reopenFile() : createFile(now);
    if (ok) {
        state_ = State::Active;
    }
}

void EventLogger::disable(std::string_view text, const std::string& detail) {
    if (showMessage) {
        showMessage(std::string(text) + "\n\n" + path_ + ": " + detail);
    }
    state_ = State::Disabled;
    w_["StatusPanel"].text = status::kDisabled;
}

void EventLogger::writeFailed() {
    // The detail is read before the reset because `error()` needs the file.
    const std::string detail = file_ != nullptr ? file_->error() : std::string("no file");
    // A file that refuses lines is not kept: the closing line could not be written either.
    file_.reset();
    disable(message::kWriteError, detail);
}

bool EventLogger::createFile(core::Millis now) {
    auto f = storage_.open(path_);
    if (f == nullptr) {
        disable(message::kCannotOpen, storage_.lastError());
        return false;
    }
    file_ = std::move(f);
    // The creation line, every flag and the state all carry one stamp.
    stamp_ = lines::stamp(clock_.localNow());
    // Setting each recorded flag to the opposite of its current value makes the first check write
    // a line for every flag.
    const laser::AlarmFlags current = in_.status.alarmFlags;
    for (std::size_t i = 0; i < current.size(); ++i) {
        recorded_.flags[i] = !current[i];
    }
    // The state is treated the same way: 5 when the state is below 5, else 0. Either way the
    // logged state differs, so a State line is always written.
    recorded_.state = in_.status.laserState < 5 ? 5 : 0;
    const std::uint8_t all = settings_.u8(SettingsBlock::LogAllStates);
    const std::uint8_t some = settings_.u8(SettingsBlock::LogStates);
    // All-states logging is forced on and merged states off for this one check, so the full state
    // is written. The user's choices are restored whether or not the writes succeed.
    settings_.setU8(SettingsBlock::LogAllStates, 1);
    settings_.setU8(SettingsBlock::LogStates, 0);
    const bool ok = write(lines::line(stamp_, "File", "Created")) && check(now, true);
    settings_.setU8(SettingsBlock::LogAllStates, all);
    settings_.setU8(SettingsBlock::LogStates, some);
    if (!ok) {
        writeFailed();
    }
    return ok;
}

bool EventLogger::reopenFile() {
    auto f = storage_.open(path_);
    if (f == nullptr) {
        disable(message::kCannotOpen, storage_.lastError());
        return false;
    }
    file_ = std::move(f);
    // The file is read from the start. Later lines overwrite earlier ones in `recorded_`, so the
    // next check writes only real changes.
    if (!file_->rewind()) {
        disable(message::kCannotRewind, file_->error());
        return false;
    }
    LogReadBack reader(recorded_);
    std::array<std::uint8_t, 4096> buffer{};
    // Reads in 4096-byte chunks until `read` returns 0. A line split across two chunks is joined,
    // because `feed` keeps the partial line.
    for (std::size_t n = file_->read(buffer); n > 0; n = file_->read(buffer)) {
        reader.feed(std::span<const std::uint8_t>(buffer.data(), n));
    }
    reader.finish();
    // No check is run here; the next Active tick runs one.
    if (!write(lines::line(lines::stamp(clock_.localNow()), "File", "Opened"))) {
        writeFailed();
        return false;
    }
    return true;
}

// Reads the clock once, at the first line a check needs. All lines of one check share that stamp,
// and a check that writes nothing never reads the clock.
const std::string& EventLogger::stamp() {
    if (stamp_.empty()) {
        stamp_ = lines::stamp(clock_.localNow());
    }
    return stamp_;
}

bool EventLogger::write(const std::string& text) {
    // With no file open this returns false, so `check` fails.
    return file_ != nullptr && file_->append(text);
}

bool EventLogger::check(core::Millis now, bool stampTaken) {
    // The stamp is read once per check, and only when a line is due.
    if (!stampTaken) {
        stamp_.clear();
    }
    const laser::AlarmFlags& current = in_.status.alarmFlags;
    // Each changed flag is recorded before its line is written. A failed write stops the loop, and
    // the flags after it are compared again on the next check.
    for (const std::size_t i : lines::kCheckOrder) {
        if (current[i] != recorded_.flags[i]) {
            recorded_.flags[i] = current[i];
            if (!write(lines::flagLine(stamp(), i, current[i]))) {
                return false;
            }
        }
    }
    const int laserState = loggedState(in_.status.laserState);
    // Both state options write to `recorded_.state`. The option click handlers keep at most one of
    // them on.
    if (flag(SettingsBlock::LogAllStates) && laserState != recorded_.state) {
        recorded_.state = laserState;
        if (!write(lines::stateLine(stamp(), laserState))) {
            return false;
        }
    }
    if (flag(SettingsBlock::LogStates)) {
        // Emit, idle and safety delay count as one state.
        const int merged = laserState <= 2 ? 1 : laserState;
        if (merged != recorded_.state) {
            recorded_.state = merged;
            if (!write(lines::stateLine(stamp(), merged))) {
                return false;
            }
        }
    }
    // Integer division rounds the elapsed minutes down. With an interval of 5, 299,999 ms gives 4
    // and waits, while 300,000 ms gives 5 and writes.
    if (flag(SettingsBlock::LogTemperatures) && (now - lastTemperature_) / kMinute >= interval()) {
        lastTemperature_ = now;
        const laser::LaserStatus& s = in_.status;
        // Six readings are written in this fixed order, each taken from the status text shown in
        // the window.
        const std::pair<const char*, const std::string*> readings[] = {
            {"PSU", &s.psuTemperatureText},           {"ESM", &s.esmTemperatureText},
            {"OSM", &s.opticalModuleTemperatureText}, {"OSM OPT", &s.backReflectionTemperatureText},
            {"AMBIENT", &s.ambientTemperatureText},   {"BDO", &s.bdoTemperatureText}};
        for (const auto& [name, text] : readings) {
            if (!write(lines::temperatureLine(stamp(), name, *text))) {
                return false;
            }
        }
    }
    return true;
}

void EventLogger::runActive(core::Millis now) {
    w_["DirectoryListBox"].visible = false;
    w_["OptionsPanel"].visible = true;
    w_["StatusPanel"].text = status::kActive;
    // Each tick keeps the enabled flag and the button in line with the Active state.
    setBool(SettingsBlock::LoggingEnabled, true);
    w_["EnableSpeedButton"].down = true;
    if (!check(now, false)) {
        // A failed check drops the file and moves to Disabled.
        writeFailed();
    }
    // Lost comms closes the file with the shut-down reason. The state goes back to Waiting only if
    // still Active, so a write failure in the same tick stays Disabled. Because LoggingEnabled is
    // still set, `leaveWaiting` restarts logging once the link returns.
    if (in_.link.noComms) {
        closeLog(lines::kLaserShutDown);
        if (state_ == State::Active) {
            state_ = State::Waiting;
        }
    }
}

void EventLogger::runDisabled() {
    w_["FolderButton"].text = "Change Folder";
    w_["DirectoryListBox"].visible = false;
    w_["OptionsPanel"].visible = true;
    setBool(SettingsBlock::LoggingEnabled, false);
    w_["EnableSpeedButton"].down = false;
    w_["EnableSpeedButton"].enabled = true;
    w_.height = kHeightOptions;
    // Falls back to SelectFolder as soon as the stored folder stops existing.
    if (!folderExists()) {
        state_ = State::SelectFolder;
    }
}

void EventLogger::runSelectFolder() {
    w_["FolderButton"].text = "Select Folder";
    const bool exists = folderExists();
    w_["StatusPanel"].text = exists ? status::kChangingFolder : status::kNoFolder;
    // The folder button, now "Select Folder", is enabled only while the stored folder exists.
    w_["FolderButton"].enabled = exists;
    w_["OptionsPanel"].visible = false;
    w_["DirectoryListBox"].visible = true;
    setBool(SettingsBlock::LoggingEnabled, false);
    w_["EnableSpeedButton"].down = false;
    w_["EnableSpeedButton"].enabled = false;
    w_.height = kHeightFolders;
}

void EventLogger::showIntervalControls() {
    const bool on = flag(SettingsBlock::LogTemperatures);
    // `intervalShown_` starts empty, so the first call always sets the three controls.
    if (intervalShown_ == on) {
        return; // runs on every tick: the controls change only with the flag
    }
    intervalShown_ = on;
    for (const char* name : {"LogTempLabel", "LogTemperatureIntervalEdit", "MinutesLabel"}) {
        w_[name].visible = on;
    }
}

// A closing line that cannot be written is reported, but the file is closed anyway. The state is
// left unchanged.
void EventLogger::closeLog(std::string_view reason) {
    if (file_ == nullptr) {
        return;
    }
    const std::string text = "Closed - " + std::string(reason);
    if (!write(lines::line(lines::stamp(clock_.localNow()), "File", text)) && showMessage) {
        showMessage(std::string(message::kWriteError) + "\n\n" + path_ + ": " + file_->error());
    }
    file_.reset();
}

// Leaving SelectFolder always goes to Disabled. If the folder is missing, `runDisabled` returns to
// SelectFolder on the next tick.
void EventLogger::folderButtonClicked() {
    if (state_ == State::SelectFolder) {
        state_ = State::Disabled;
        w_["StatusPanel"].text = status::kFolderChanged;
    } else {
        state_ = State::SelectFolder;
    }
}

void EventLogger::enableClicked(bool down) {
    w_["EnableSpeedButton"].down = down;
    // The path is recomposed first, so it uses the current folder and month.
    composeFileName();
    if (state_ == State::Waiting) {
        // No laser yet: logging starts with the link.
        setBool(SettingsBlock::LoggingEnabled, down);
        return;
    }
    if (down) {
        startLogging(lastNow_);
    } else {
        state_ = State::Disabled;
        w_["StatusPanel"].text = status::kDisabled;
    }
}

void EventLogger::closeClicked() {
    w_.hide();
}

void EventLogger::folderChosen(const std::string& path) {
    // Only paths of at most 302 bytes (`kFolderArea` - 1) are stored. A longer path leaves the
    // stored folder unchanged.
    if (path.size() >= kFolderArea) {
        w_["StatusPanel"].text = status::kPathTooLong;
        return;
    }
    settings_.setText(SettingsBlock::LoggingFolder, kFolderArea, path);
    w_["DirectoryListBox"].text = path;
}

// The two state options exclude each other: checking one clears the other, while unchecking one
// leaves the other as it is.
void EventLogger::logAllStatesClicked(bool checked) {
    setBool(SettingsBlock::LogAllStates, checked);
    w_["LogAllStatesCheckBox"].down = checked;
    if (checked) {
        setBool(SettingsBlock::LogStates, false);
        w_["LogStatesCheckBox"].down = false;
    }
}

void EventLogger::logStatesClicked(bool checked) {
    setBool(SettingsBlock::LogStates, checked);
    w_["LogStatesCheckBox"].down = checked;
    if (checked) {
        setBool(SettingsBlock::LogAllStates, false);
        w_["LogAllStatesCheckBox"].down = false;
    }
}

void EventLogger::logTemperaturesClicked(bool checked) {
    setBool(SettingsBlock::LogTemperatures, checked);
    w_["LogTemperaturesCheckBox"].down = checked;
    showIntervalControls();
}

// Only stores the text; `intervalEntered` parses it.
void EventLogger::intervalEdited(std::string text) {
    w_["LogTemperatureIntervalEdit"].text = std::move(text);
}

void EventLogger::intervalEntered() {
    // Parsing uses the full 64-bit range and clamps before narrowing, so "99999999999" becomes
    // 1440 without overflowing `int32_t`.
    const auto typed = core::parseTyped(w_["LogTemperatureIntervalEdit"].text,
                                        std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max());
    if (typed.status == core::NumberStatus::Ok) {
        setInterval(static_cast<std::int32_t>(typed.value < kMinInterval   ? kMinInterval
                                              : typed.value > kMaxInterval ? kMaxInterval
                                                                           : typed.value));
    } else if (typed.status == core::NumberStatus::OutOfRange) {
        // Beyond 64 bits: still a number, clamped by its sign.
        const auto& text = w_["LogTemperatureIntervalEdit"].text;
        setInterval(text.find('-') != std::string::npos ? kMinInterval : kMaxInterval);
    } else {
        // Text that is not a number puts the stored interval back into the edit box.
        setInterval(interval());
    }
}

} // namespace flc::logging
