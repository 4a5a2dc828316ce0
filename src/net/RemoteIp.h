#pragma once

#include "net/Discovery.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flc::net {

/// The remote IP window ("Rescue"): static address or DHCP, address, mask, gateway and the
/// serial number of the laser to configure, broadcast as a code-6 request through discovery.
/// It keeps nothing of its own: every value lives in the settings block.
class RemoteIp {
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 250;
    /// The twelve octet edits in the order they are read: address, mask, gateway, A to D.
    static const std::array<std::string_view, 12> kOctetEdits;

    RemoteIp(state::Windows& windows, state::SettingsBlock& settings, Discovery& discovery);

    /// Caption, texts and a place in the middle of the screen.
    void create(int screenWidth, int screenHeight);
    /// Shows the stored fields.
    void formActivate();
    void staticClicked();
    void dhcpClicked();
    /// A key went up in an edit: keeps the typed text, reads every control into the settings
    /// and shows them again, so an edit always shows what is stored.
    void editKeyUp(std::string_view control, std::string text);
    void setClicked();
    void closeClicked();

    /// An octet as typed: the first four characters read as "%i" does, the low 8 bits kept.
    /// Empty when no number can be read; the stored octet then stays as it was.
    [[nodiscard]] static std::optional<std::uint8_t> parseOctet(std::string_view text);
    /// A serial number as typed: the first seven characters as a decimal number.
    [[nodiscard]] static std::optional<std::int32_t> parseSerial(std::string_view text);

private:
    void readControls();
    void showFields();

    state::WindowState& w_;
    state::SettingsBlock& settings_;
    Discovery& discovery_;
};

} // namespace flc::net
