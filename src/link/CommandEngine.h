#pragma once

#include "core/Clock.h"
#include "link/Frame.h"
#include "link/LinkState.h"
#include "state/SettingsBlock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace flc::link {

class PollCycle;

enum class FrameDirection { Request, Response };

/// What the engine needs from the transports and the rest of the program. The application
/// context implements it over the real links; tests script it.
class EngineHooks {
public:
    virtual ~EngineHooks() = default;
    /// Serial port open or Ethernet connected.
    [[nodiscard]] virtual bool linkOpen() const = 0;
    virtual void writeSerial(std::span<const std::uint8_t> frame) = 0;
    virtual void transmitEthernet(std::span<const std::uint8_t> frame, core::Millis now) = 0;
    /// Time-out recovery pieces owned by the transports.
    virtual void recoverSerial() = 0;
    virtual void recoverEthernet(core::Millis now) = 0;
    virtual void recoverUsbBox(core::Millis now) = 0;
    /// After each GetStatus response, once its decoder has run.
    virtual void statusResponseReceived() = 0;
    /// Memory batch steps after GetSetting / SetSetting responses.
    virtual void settingResponseReceived(std::uint8_t /*code*/) {}
};

/// What the engine did, for whoever shows it (the communications window's traffic, the
/// operator window's "NO COMMS"); the engine itself knows no window. A consumer without
/// windows attaches none.
class EngineListener {
public:
    virtual ~EngineListener() = default;
    /// A request frame went out (the answer to the last one is no longer awaited).
    virtual void requestSent(std::span<const std::uint8_t> /*frame*/) {}
    /// One received byte, in arrival order, before the parser looks at it.
    virtual void byteReceived(std::uint8_t /*byte*/) {}
    /// What the parser or the laser's error report says of the reception: an entry of the
    /// message table ("No Start Byte", "None Present", "Command Timeout", ...).
    virtual void receiveStatus(int /*message*/) {}
    /// A valid frame whose code the command table does not know.
    virtual void unknownResponse() {}
    /// The packet counters after each valid response.
    virtual void countersChanged(std::uint32_t /*sent*/, std::uint32_t /*valid*/) {}
    /// The response deadline passed on a port whose recovery shows "NO COMMS" (serial,
    /// Ethernet), before the recovery runs.
    virtual void noComms() {}
    /// The stream was paused (`down`) or released.
    virtual void pauseApplied(bool /*down*/) {}
};

/// One request, one response: builds and transmits frames, parses received bytes, dispatches
/// valid responses by code, supervises the response deadline and counts packets.
class CommandEngine {
public:
    using Decoder = std::function<void(std::span<const std::uint8_t> payload)>;

    static constexpr std::size_t kReceiveBufferSize = 300;

    CommandEngine(LinkState& link, state::SettingsBlock& settings, EngineHooks& hooks);

    void setPollCycle(PollCycle* poll) { poll_ = poll; }
    /// Who is told what the engine did; none by default.
    void setListener(EngineListener* listener) {
        listener_ = listener != nullptr ? listener : &none_;
    }
    /// Registers the decoder of one response code (0..33).
    void setDecoder(Command code, Decoder decoder);
    /// The decoder registered for a code, so another reader can chain after it.
    [[nodiscard]] Decoder decoder(Command code) const {
        return link::code(code) < kCommandCount ? decoders_[link::code(code)] : Decoder{};
    }

    /// Writes the code and its parameters into the request buffer (zeroed first) and transmits.
    /// Refused (false) while another request awaits its answer: one request on the wire at a
    /// time, whoever asks (poll step, connection kick, probe, time-out recovery).
    bool send(std::uint8_t code, std::span<const std::uint8_t> params, core::Millis now);
    bool send(Command c, core::Millis now) { return send(code(c), {}, now); }

    /// The link went down or a new one starts: the request on the wire, if any, is abandoned
    /// with it, and the cycle starts over from `GetStatus` with the initial reads.
    void linkLost();

    /// Bytes from the active transport, in arrival order.
    void receive(std::span<const std::uint8_t> bytes, core::Millis now);

    /// First step of every engine tick.
    void checkTimeout(core::Millis now);

    /// "Pause" button applied: down stops the stream, up restarts it with a poll step.
    void applyPause(bool down, core::Millis now);
    /// One poll step, only while paused and no request is awaiting its answer.
    void sendSingle(core::Millis now);
    void requestCounterReset() { link_.resetRequested = true; }

    [[nodiscard]] const RequestFrame& lastFrame() const { return frame_; }
    [[nodiscard]] std::size_t receiveCount() const { return rxCount_; }
    [[nodiscard]] std::span<const std::uint8_t> receiveBuffer() const { return rx_; }
    [[nodiscard]] std::int32_t portType() const;
    [[nodiscard]] bool linkOpen() const { return hooks_.linkOpen(); }
    /// A request was sent and neither answered, abandoned nor past its allowance.
    [[nodiscard]] bool requestOutstanding(core::Millis now) const;
    /// Sends refused because a request was outstanding (diagnostics).
    [[nodiscard]] std::uint32_t refusedSends() const { return refusedSends_; }

    /// Response allowance T for a command on the current port type (ms).
    [[nodiscard]] core::Millis responseAllowance(std::uint8_t code) const;

    /// Sees every request frame as it is sent and every valid response frame before its
    /// decoder runs (protocol trace, and headless jobs waiting for one answer).
    std::function<void(FrameDirection, std::span<const std::uint8_t> frame, core::Millis now)>
        frameTap;

private:
    void receiveByte(std::uint8_t b, core::Millis now);
    void parse(core::Millis now);
    void dispatch(core::Millis now);

    LinkState& link_;
    state::SettingsBlock& settings_;
    EngineHooks& hooks_;
    EngineListener none_;
    EngineListener* listener_ = &none_;
    PollCycle* poll_ = nullptr;

    RequestBuffer request_;
    RequestFrame frame_;
    std::array<std::uint8_t, kReceiveBufferSize> rx_{};
    std::size_t rxCount_ = 0;
    bool noStartReported_ = false;
    // The last request sent still awaits its answer (cleared by the answer, the time-out
    // recovery or the loss of the link).
    bool awaiting_ = false;
    // Per command code: until when a late answer of a request abandoned by a time-out may
    // still arrive.
    static constexpr core::Millis kNoLateAnswer = -1;
    std::array<core::Millis, kCommandCount> lateUntil_ = [] {
        std::array<core::Millis, kCommandCount> a{};
        a.fill(kNoLateAnswer);
        return a;
    }();
    std::uint32_t refusedSends_ = 0;
    std::array<Decoder, kCommandCount> decoders_;
};

} // namespace flc::link
