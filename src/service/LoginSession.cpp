#include "service/LoginSession.h"

#include "state/MessageTable.h"

namespace flc::service {

LoginSession::LoginSession(state::Windows& windows, const state::SettingsBlock& settings,
                           link::PollCycle& poll, link::PollInputs& inputs, int& level)
    : windows_(windows), settings_(settings), poll_(poll), inputs_(inputs), level_(level) {}

void LoginSession::registerDecoder(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::Login,
                      [this](std::span<const std::uint8_t> p) { decodeLogin(p); });
}

void LoginSession::requestLogin(std::string_view code) {
    poll_.requestLogin(code.substr(0, 4));
}

void LoginSession::revertToOperator() {
    requestLogin("####");
    windows_.accessLevel["AccessResultPanel"].text = "Tx";
}

void LoginSession::decodeLogin(std::span<const std::uint8_t> p) {
    if (p.size() < 2) {
        return;
    }
    namespace m = state::msg;
    auto& window = windows_.accessLevel;
    static constexpr int kOutcomes[] = {m::PasscodeAccepted, m::BadPasscode,
                                        m::CommandDisabledWait};
    const std::uint8_t outcome = p[1];
    // The poll's own Login only refreshes the level: its answer, still on the way when the user
    // opens the window or asks for the passcodes, must not close the window or take the panel
    // that shows the user's attempt.
    if (poll_.answerIsUsers(link::code(link::Command::Login))) {
        window["AccessResultPanel"].text = state::lookupMessage(
            outcome < std::size(kOutcomes) ? kOutcomes[outcome] : m::UnknownResponse, settings_);
        if (outcome == 0) {
            window.hide();
            inputs_.accessLevelWindowVisible = false; // the poll's own Login resumes at once
            windows_.masterPasscodeDisplay.hide();
        }
    }
    const std::uint8_t level = p[0];
    if (level <= kManufacturer) {
        level_ = level;
        window["AccessLevelPanel"].text = state::lookupMessage(m::Operator + level, settings_);
    } else {
        window["AccessLevelPanel"].text = state::lookupMessage(m::UnknownLevel, settings_);
    }
    if (applyAccessRights) {
        applyAccessRights();
    }
}

} // namespace flc::service
