/*
 * Drives the flashing window through its states, one step per engine tick: a file is chosen and
 * read, validated and its binary extracted beside it, the target MAC and IP set on the boot
 * server, the jump command sent, and after jumpAcknowledged the boot server runs on the runner.
 * The run posts log lines, progress and its final code into a shared mailbox under its mutex, and
 * the tick drains it on the window thread. Closing and destruction stop the runner and delete the
 * extracted binary.
 */
#include "net/Flashing.h"

#include "core/Text.h"

#include <filesystem>
#include <utility>

namespace flc::net {

namespace {

using state::SettingsBlock;

// The path text may use every byte from FirmwareFilePath up to HelpViewerGeometry.
constexpr std::size_t kFirmwarePathArea =
    SettingsBlock::HelpViewerGeometry - SettingsBlock::FirmwareFilePath;
/// The first three bytes of every laser's MAC address.
constexpr std::uint8_t kMacPrefix[] = {0x0A, 0x5D, 0xE3};

/// The settings block keeps an address with its first octet in the lowest byte.
Ipv4 fromSettings(std::uint32_t a) {
    // E.g. stored 0x0501A8C0 becomes 0xC0A80105, that is 192.168.1.5.
    return (a & 0xFFU) << 24 | ((a >> 8) & 0xFFU) << 16 | ((a >> 16) & 0xFFU) << 8 | a >> 24;
}

} // namespace

Flashing::Flashing(state::Windows& windows, state::SettingsBlock& settings,
                   service::ConfigSettings& config, UdpSockets& udp, FirmwareDialogs& dialogs,
                   BackgroundRunner* runner)
    : w_(windows.flashBoot), controlButton_(w_["ControlButton"]), closeButton_(w_["CloseButton"]),
      settings_(settings), config_(config), dialogs_(dialogs),
      ownRunner_(runner == nullptr ? std::make_unique<ThreadRunner>() : nullptr),
      runner_(runner == nullptr ? *ownRunner_ : *runner), server_(udp) {}

Flashing::~Flashing() {
    // The run is stopped before the binary it serves is deleted.
    runner_.stop();
    // The program may end with the window still open.
    removeBinary();
}

void Flashing::create() {
    w_.caption = "Q7 Laser Ethernet Interface Flashing";
    w_.width = kWidth;
    w_.height = kHeight;
    w_["CloseButton"].text = "Close";
    w_["Button1"].text = "Button1";
    w_["ControlButton"].text = "Load File";
    w_["Memo"].fill = state::kWhite;
    w_["ProgressBar"].selection = 0;
}

void Flashing::log(std::string line) {
    // Appended to both, not copied over: a 500 kB file's run logs about five thousand lines.
    w_["Memo"].items.push_back(line);
    memo_.push_back(std::move(line));
}

void Flashing::buttons(bool visible, const char* caption) {
    controlButton_.visible = visible;
    closeButton_.visible = visible;
    // The caption is only assigned when it differs, since the tick calls this on every pass.
    if (caption != nullptr && controlButton_.text != caption) {
        controlButton_.text = caption;
    }
}

void Flashing::formActivate(int screenWidth, int screenHeight) {
    w_.left = (screenWidth - w_.width) / 2;
    w_.top = (screenHeight - w_.height) / 2;
    memo_.clear();
    w_["Memo"].items.clear();
    w_["FileDisplayPanel"].text =
        settings_.text(SettingsBlock::FirmwareFilePath, kFirmwarePathArea);
    // Without a cardName callback the panel is left blank.
    w_["AdapterPanel"].text = cardName ? cardName() : std::string();
}

void Flashing::stopServer() {
    // The stopped run keeps its own shared_ptr to the old mailbox, so its late posts land there
    // while that box stays alive.
    runner_.stop();
    serving_ = false;
    // Whatever the stopped run still posted belongs to no window any more.
    mailbox_ = std::make_shared<Mailbox>();
}

void Flashing::removeBinary() {
    if (!binary_.empty()) {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing; the path is forgotten
        // either way.
        std::filesystem::remove(binary_, ignored);
        binary_.clear();
    }
}

void Flashing::formClose() {
    stopServer();
    state_ = State::FlashIdle;
    // The next FlashIdle tick clears the memo and the progress bar again.
    idleShown_ = false;
    removeBinary();
}

void Flashing::closeClicked() {
    w_.hide();
    formClose();
}

void Flashing::controlButtonClicked() {
    switch (state_) {
    case State::FlashIdle:
        chooseFile();
        break;
    case State::FlashReady:
        buttons(false);
        state_ = State::FlashValidate;
        break;
    case State::FlashDone:
    case State::FlashFailed:
        closeClicked();
        break;
    // From the Start click until FlashDone or FlashFailed the buttons are hidden, so the other
    // states ignore the click.
    default:
        break;
    }
}

void Flashing::sendJump() {
    config_.setSetting(kJumpSetting, 0);
}

void Flashing::button1Clicked() {
    sendJump();
}

void Flashing::jumpAcknowledged() {
    // Any SetSetting answer lands here, so an answer in another state, e.g. to Button1 while idle,
    // changes nothing.
    if (state_ == State::FlashWaitAck) {
        log("Jump to flash loader command acknowledged");
        state_ = State::FlashServe;
    }
}

void Flashing::chooseFile() {
    const std::optional<std::string> chosen = dialogs_.chooseWrappedFile(
        settings_.text(SettingsBlock::FirmwareFilePath, kFirmwarePathArea));
    if (!chosen) {
        // Start then validates what the buffer holds: the file read last, or zeros.
        state_ = State::FlashReady;
        return;
    }
    wrappedPath_ = *chosen;
    settings_.setText(SettingsBlock::FirmwareFilePath, kFirmwarePathArea, wrappedPath_);
    w_["FileDisplayPanel"].text = wrappedPath_;
    const char* path = wrappedPath_.c_str();
    const WrappedFirmware::ReadResult r = firmware_.read(wrappedPath_);
    // The path stays saved and displayed; the state is unchanged, so the window stays in FlashIdle
    // for another try.
    if (r.status == WrappedFirmware::ReadStatus::CannotOpen) {
        log(core::format("Cannot open Wrapped File: %s (%s)", path, r.reason.c_str()));
        return;
    }
    log(core::format("Opening Wrapped File: %s", path));
    switch (r.status) {
    // Too big or unreadable also leaves FlashIdle in place.
    case WrappedFirmware::ReadStatus::TooBig:
        log(std::string(WrappedFirmware::kTooBig));
        return;
    case WrappedFirmware::ReadStatus::CannotRead:
        log(core::format("Cannot read Wrapped File: %s (%s)", path, r.reason.c_str()));
        return;
    default:
        log("Opened Wrapped File");
        state_ = State::FlashReady;
        return;
    }
}

void Flashing::validate() {
    const WrappedFirmware::Check check = firmware_.check();
    if (check != WrappedFirmware::Check::Passed) {
        log(firmware_.message(check));
        log(std::string(WrappedFirmware::kFailedValidation));
        state_ = State::FlashFailed;
        return;
    }
    // A binary from an earlier validation is deleted first, so at most one exists; the new one
    // sits beside the wrapped file with kBinarySuffix appended.
    removeBinary();
    binary_ = wrappedPath_ + std::string(WrappedFirmware::kBinarySuffix);
    const WrappedFirmware::Extraction e = firmware_.extract(binary_);
    if (!e.ok()) {
        binary_.clear(); // extract() removed what it had written
        log(e.writeError);
        log(std::string(WrappedFirmware::kFailedValidation));
        state_ = State::FlashFailed;
        return;
    }
    log("Wrapped File passed validation");
    state_ = State::FlashSetFile;
}

void Flashing::startServer() {
    serving_ = true;
    // With no cardAddress callback the boot server gets address 0.
    const Ipv4 pc = cardAddress ? cardAddress() : 0;
    // The closure holds its own copy of the mailbox pointer and of the path, so stopServer
    // replacing mailbox_ does not redirect a run already going.
    runner_.start([this, box = mailbox_, pc, wrapped = wrappedPath_](std::stop_token stop) {
        const BootServer::Events events{.log =
                                            [&box](std::string line) {
                                                const std::lock_guard lock(box->mutex);
                                                box->lines.push_back(std::move(line));
                                            },
                                        .progress =
                                            [&box](int percent) {
                                                const std::lock_guard lock(box->mutex);
                                                box->progress = percent;
                                            }};
        const int result = server_.run(pc, wrapped, events, std::move(stop));
        const std::lock_guard lock(box->mutex);
        // The result is posted last, after run returns, so the drain that sees it has already
        // taken every earlier line.
        box->result = result;
    });
}

void Flashing::drainMailbox() {
    std::vector<std::string> lines;
    std::optional<int> progress;
    std::optional<int> result;
    {
        const std::lock_guard lock(mailbox_->mutex);
        // Everything is taken under the lock and logged after it is released, so the run never
        // waits on window updates.
        lines.swap(mailbox_->lines);
        // Only the latest progress since the previous drain is kept.
        progress = std::exchange(mailbox_->progress, std::nullopt);
        result = std::exchange(mailbox_->result, std::nullopt);
    }
    for (std::string& line : lines) {
        log(std::move(line));
    }
    if (progress) {
        w_["ProgressBar"].selection = *progress;
    }
    if (result) {
        serving_ = false;
        state_ = *result == BootServer::Done ? State::FlashDone : State::FlashFailed;
    }
}

void Flashing::tick(core::Millis) {
    switch (state_) {
    case State::FlashIdle:
        if (!idleShown_) {
            idleShown_ = true;
            w_["ProgressBar"].selection = 0;
            w_["Memo"].fill = state::kWhite;
            memo_.clear();
            w_["Memo"].items.clear();
        }
        buttons(true, "Load File");
        break;
    case State::FlashReady:
        buttons(true, "Start");
        break;
    case State::FlashValidate:
        buttons(false);
        validate();
        break;
    case State::FlashSetFile:
        log("Set bin file pointer");
        server_.setFile(binary_);
        state_ = State::FlashSetTarget;
        break;
    case State::FlashSetTarget:
        // The target MAC is 0A-5D-E3 followed by the three bytes of config_.macTail.
        for (std::size_t i = 0; i < 3; ++i) {
            server_.setTargetMacByte(i, kMacPrefix[i]);
            server_.setTargetMacByte(i + 3, config_.macTail[i]);
        }
        log("Set desination MAC address");
        // The laser's address is converted from its settings byte order before being handed to the
        // boot server.
        server_.setTargetIp(fromSettings(settings_.u32(SettingsBlock::LaserIpAddress)));
        log("Set desination IP address");
        state_ = State::FlashSendJump;
        break;
    case State::FlashSendJump:
        sendJump();
        log("Sent jump to flash loader command");
        state_ = State::FlashWaitAck;
        break;
    case State::FlashWaitAck:
        // Only jumpAcknowledged leaves this state; the tick itself never moves on.
        break;
    case State::FlashServe:
        // serving_ stays true until the drained result or stopServer clears it, so the run starts
        // once.
        if (!serving_) {
            startServer();
        }
        drainMailbox();
        break;
    case State::FlashDone:
        // Done and Failed hold until OK, which closes the window and returns to FlashIdle.
        buttons(true, "OK");
        w_["Memo"].fill = state::kGreen;
        break;
    case State::FlashFailed:
        buttons(true, "OK");
        w_["Memo"].fill = state::kRed;
        break;
    }
}

} // namespace flc::net
