#pragma once

#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <span>
#include <string>

namespace flc::service {

/// The performance options window: the PSE bias level (PseBias) and the XPR mode (SetHspMode).
/// The stored bias lives in the settings block; the laser's answers show in the status panel.
class PerformanceOptions {
public:
    static constexpr std::size_t kBiasCharacters = 4;

    PerformanceOptions(state::Windows& windows, state::SettingsBlock& settings,
                       link::PollCycle& poll);

    void registerDecoders(link::CommandEngine& engine);
    void create();

    void decodePseBias(std::span<const std::uint8_t> payload);
    void decodeSetHspMode(std::span<const std::uint8_t> payload);

    /// The stored bias in SetBiasEdit with "%3.1f".
    void showPseBias();
    void biasEditText(std::string text);
    /// A click into SetBiasEdit: true when the touch-screen keypad should open for it.
    [[nodiscard]] bool biasEditClicked() const;
    /// Where the keypad opens: right of the edit, below the group's top edge.
    struct KeypadPlace {
        int left;
        int top;
    };
    [[nodiscard]] KeypadPlace keypadPlace(int groupLeft, int groupTop, int editLeft, int editWidth,
                                          int editHeight) const;
    /// "Set": a text that is not a number sends nothing and says so.
    void setBiasClicked();
    void getBiasClicked();
    void enableXprClicked() { requestXpr(true); }
    void disableXprClicked() { requestXpr(false); }
    void closeClicked();

private:
    void requestPse(std::uint8_t action, std::uint16_t bias);
    void requestXpr(bool enable);
    [[nodiscard]] std::string message(int index) const;
    [[nodiscard]] int language() const;

    state::Windows& windows_;
    state::SettingsBlock& settings_;
    link::PollCycle& poll_;
};

} // namespace flc::service
