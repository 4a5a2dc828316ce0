#pragma once

#include "link/CommandEngine.h"
#include "link/PollCycle.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace flc::service {

/// The access level the laser holds for this connection: Login requests (the user's passcodes
/// and the return to Operator; the poll cycle sends "****" by itself) and the Login answer,
/// which is the only writer of the level.
class LoginSession {
public:
    static constexpr int kOperator = 0;
    static constexpr int kSupervisor = 1;
    static constexpr int kServiceEngineer = 2;
    static constexpr int kManufacturer = 3;

    /// `level` is the program's access level, read by the access rules and the decoders.
    LoginSession(state::Windows& windows, const state::SettingsBlock& settings,
                 link::PollCycle& poll, link::PollInputs& inputs, int& level);

    void registerDecoder(link::CommandEngine& engine);

    /// Sends the code with the next Login: up to four bytes, zero-padded.
    void requestLogin(std::string_view code);
    /// Drops to Operator ("####") and shows "Tx" until the laser answers.
    void revertToOperator();

    void decodeLogin(std::span<const std::uint8_t> payload);

    /// Re-evaluates the access rules; runs after every Login answer.
    std::function<void()> applyAccessRights;

private:
    state::Windows& windows_;
    const state::SettingsBlock& settings_;
    link::PollCycle& poll_;
    link::PollInputs& inputs_;
    int& level_;
};

} // namespace flc::service
