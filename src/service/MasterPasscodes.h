#pragma once

#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "service/LoginSession.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <span>

namespace flc::service {

/// GetPasscodes with the master passcode and the master passcode window, which shows the three
/// level passcodes the laser revealed and logs in with any of them.
class MasterPasscodes {
public:
    /// Rows of the window: Supervisor, Service Engineer, Manufacturer.
    static constexpr std::size_t kRows = 3;
    using Passcode = std::array<std::uint8_t, 4>;

    MasterPasscodes(state::Windows& windows, link::PollCycle& poll, LoginSession& login);

    void registerDecoder(link::CommandEngine& engine);

    /// Asks the laser for the level passcodes ("Tx" until it answers).
    void requestPasscodes();
    void decodePasscodes(std::span<const std::uint8_t> payload);

    // Window actions; rows count from 0.
    void viewClicked(std::size_t row, bool down);
    void loginClicked(std::size_t row);
    void closeClicked();

    /// The passcodes of the last answer, whatever its result; zero before any.
    [[nodiscard]] const std::array<Passcode, kRows>& levelPasscodes() const { return codes_; }

private:
    void refresh();

    state::Windows& windows_;
    link::PollCycle& poll_;
    LoginSession& login_;
    std::array<Passcode, kRows> codes_{};
};

} // namespace flc::service
