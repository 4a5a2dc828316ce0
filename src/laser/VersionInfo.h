#pragma once

#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flc::laser {

/// Who the laser is: read once after every (re)connection. Texts hold the laser's single-byte
/// characters as received.
struct VersionInfo {
    std::string modelString;
    std::string productNumber;
    std::string serialNumber;
    /// The model text the log and memory-settings windows use; the latter may replace it.
    std::string versionString;
    std::uint32_t firmwareVersion = 0;
    std::uint32_t adFirmwareVersion = 0;
    std::uint16_t ratedPower = 0; ///< watts
    bool waterCooled = false;
    bool variantRS = false;
    bool variantMsq = false;
    bool ricFitted = false;
};

/// GetVersion and SetModel: decodes the identity into VersionInfo and the facts the poll cycle
/// reads, shows it, and writes a new model text from the engineering window.
class VersionDecoder {
public:
    static constexpr std::size_t kModelLength = 100;
    static constexpr std::size_t kSerialLength = 7;

    VersionDecoder(state::Windows& windows, state::SettingsBlock& settings, VersionInfo& info,
                   link::PollInputs& inputs, link::PollCycle& poll);

    /// GetVersion: 111 payload bytes; a shorter payload changes nothing.
    void decodeVersion(std::span<const std::uint8_t> payload);
    /// Shown in the engineering window; unknown codes leave the status line as it is.
    void decodeSetModel(std::span<const std::uint8_t> payload);

    /// The user's request, or the closing step of a sequence (`link::Requester::Sequence`).
    void requestVersion(link::Requester by = link::Requester::User);
    /// Sends at most the first 100 characters of a single-byte text.
    void requestSetModel(std::string_view text, link::Requester by = link::Requester::User);

    /// Engineering window "Set Model" and "Copy Model".
    void setModelClicked();
    void copyModelClicked();

    /// Single-byte (Latin-1) text for display, and back; characters without a single-byte
    /// form become '?'.
    [[nodiscard]] static std::string toUtf8(std::string_view singleByte);
    [[nodiscard]] static std::string toSingleByte(std::string_view utf8);

private:
    [[nodiscard]] std::string message(int index) const;

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    VersionInfo& info_;
    link::PollInputs& inputs_;
    link::PollCycle& poll_;
};

} // namespace flc::laser
