#pragma once

#include "core/Clock.h"
#include "link/CommandTable.h"
#include "link/LinkState.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace flc::link {

class CommandEngine;

/// Facts decoded from the laser that steer the poll cycle and the enabling rules; written by
/// the decoders.
struct PollInputs {
    int firmwareVersion = 0;
    bool waterCooled = false;
    bool variantRS = false;
    bool variantMsq = false;
    bool humidityMonitorEnabled = false;
    bool xprOption = false;
    bool pseOption = false;
    bool enetOption = false;
    bool opticalHumidityPresent = true;
    bool accessLevelWindowVisible = false;
    bool macAddressRead = false;
    bool macAddressAssigned = false;
};

/// Who the request on the wire was sent for.
enum class Requester : std::uint8_t { Cycle, User, Sequence };

/// Decides which command goes out next: the fixed poll cycle, the extra initial reads after
/// each (re)connection, the one-shot requests of the windows and the next steps of running
/// sequences (the stored-limits batch, the log download).
///
/// A user's request is never dropped: it waits in the request slot (`LinkState::pendingCommand`,
/// the one that goes out next) or behind it, one entry per command, and goes out before any
/// sequence step. A later request for the same command replaces the earlier one's parameters.
class PollCycle {
public:
    static constexpr std::size_t kParamCapacity = 140;

    PollCycle(LinkState& link, CommandEngine& engine, const PollInputs& inputs);

    /// Sends at most one command. `linkOpen` is checked by the caller's hooks.
    void step(core::Millis now);

    /// A user's one-shot request: stores the parameters and queues the command. A later request
    /// for the same command before it goes out replaces the earlier one's parameters.
    void request(Command c, std::span<const std::uint8_t> params = {});
    /// The next step of a running sequence: goes out when no user request waits, so a sequence
    /// yields the link to the user and resumes after. Kept apart from the user's parameters; a
    /// later step for the same command replaces the earlier one.
    void requestStep(Command c, std::span<const std::uint8_t> params = {});
    /// A stopped sequence's step for `c` that has not gone out is dropped.
    void cancelStep(Command c);
    /// A sequence step for `c` waits to go out.
    [[nodiscard]] bool stepPending(Command c) const;
    /// Who the last request sent by a step was for.
    [[nodiscard]] Requester lastServed() const { return lastServed_; }
    /// The request on the wire, of command `code`, was a sequence's step: an answer's decoder
    /// tells its sequence's answers from the user's by it.
    [[nodiscard]] bool answerIsStep(std::uint8_t code) const;
    /// The request on the wire, of command `code`, was the user's.
    [[nodiscard]] bool answerIsUsers(std::uint8_t code) const;
    /// User requests waiting, the one in the slot included.
    [[nodiscard]] std::size_t userRequestsWaiting() const {
        return (link_.pendingCommand != 0 ? 1 : 0) + laterRequests_.size();
    }
    /// Login: four passcode characters, sent at the next Login of the cycle.
    void requestLogin(std::string_view passcode);
    /// SetModel: text copied up to and including its first zero byte into a zeroed buffer; the
    /// user's request, or a sequence's closing step.
    void requestSetModel(std::span<const std::uint8_t> text, Requester by = Requester::User);

    /// The last step served a request (the user's or a sequence's) rather than the cycle.
    [[nodiscard]] bool lastStepServedRequest() const { return lastServed_ != Requester::Cycle; }
    [[nodiscard]] std::uint8_t analogueChannel() const { return analogueChannel_; }
    [[nodiscard]] std::uint8_t humiditySelector() const { return humiditySelector_; }
    void setGetSettingIndex(std::uint8_t index) { getSettingIndex_ = index; }

private:
    struct Step {
        std::uint8_t code = 0;
        std::array<std::uint8_t, kParamCapacity> params{};
    };

    void queueUser(std::uint8_t code);
    void queueStep(std::uint8_t code, std::span<const std::uint8_t> params);
    /// Takes the next user request, else the next sequence step, into the poll state; false
    /// when neither waits.
    bool takeRequest();
    void sendStored(std::uint8_t code, core::Millis now);
    void sendAnalogue(core::Millis now);
    void sendLogin(core::Millis now);
    void sendHumidity(core::Millis now);

    LinkState& link_;
    CommandEngine& engine_;
    const PollInputs& inputs_;
    std::array<std::array<std::uint8_t, kParamCapacity>, kCommandCount> params_{};
    std::uint8_t analogueChannel_ = 0;
    std::uint8_t humiditySelector_ = 0;
    std::array<std::uint8_t, 4> login_{};
    bool loginRequested_ = false;
    std::array<std::uint8_t, 4> options_{};
    std::uint8_t getSettingIndex_ = 0;
    // User requests behind the one in the slot, oldest first, one per command.
    std::vector<std::uint8_t> laterRequests_;
    // Sequence steps waiting, oldest first, one per command.
    std::vector<Step> steps_;
    // The request being sent (when a step served one): its code and parameters.
    Step sendingStep_;
    Requester lastServed_ = Requester::Cycle;
};

} // namespace flc::link
