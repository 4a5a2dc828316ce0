#pragma once

#include "core/Clock.h"
#include "link/PollCycle.h"
#include "service/ConfigSettings.h"
#include "service/MacDatabase.h"
#include "state/Windows.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::service {

/// The MAC allocation window: checks a work order and a control PCB number, asks the factory
/// database for a MAC address, writes it to the laser as setting 26 and reads it back. A state
/// machine on the engine tick; the database call runs away from the tick.
class MacAllocation {
public:
    enum class State {
        Idle,
        Start,
        WaitWo,
        CheckWo,
        AskPcb,
        WaitPcb,
        CheckPcb,
        PcbError,
        Ready,
        Allocate,
        WaitDatabase,
        Program,
        WaitSet,
        Verify,
        Stopped,
        Close,
    };

    static constexpr std::uint8_t kMacSetting = 26;
    static constexpr core::Millis kSetTimeout = 1000;
    static constexpr core::Millis kVerifyTimeout = 10'000;
    /// The driver's own time-outs bound the call; this is the window's last resort when a
    /// driver ignores them.
    static constexpr core::Millis kDatabaseTimeout =
        (MacDatabase::kConnectTimeoutSeconds + MacDatabase::kCommandTimeoutSeconds + 1) * 1000;

    MacAllocation(state::Windows& windows, ConfigSettings& config, link::PollInputs& inputs,
                  MacDatabase& database);

    void create();
    void tick(core::Millis now);

    /// The window was opened: starts over and centres it on the screen.
    void formActivate(int screenWidth, int screenHeight);
    void editText(std::string_view control, std::string text);
    void okClicked();
    void retryClicked();
    void abortClicked();

    /// Reads setting 26 for the check; the composition root points the answer at the
    /// supervisor's display, where the read-back is taken.
    std::function<void()> readMacSetting;

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const std::vector<std::string>& memo() const { return memo_; }
    /// The control that should hold the keyboard focus, and a count that moves on each request.
    [[nodiscard]] const std::string& focusControl() const { return focus_; }
    [[nodiscard]] unsigned focusRequests() const { return focusRequests_; }

    /// "0A-5D-E3-XX-XX-XX" of a 24-bit number.
    [[nodiscard]] static std::string addressText(std::int32_t macNumber);
    /// Setting 26: MAC bytes 4, 5, 6 in value bytes 0, 1, 2.
    [[nodiscard]] static std::int32_t settingValue(std::int32_t macNumber);

private:
    /// WO check on the edit's text; logs what fails.
    [[nodiscard]] bool checkWo();
    /// PCB check on the edit's text; the last failing test's text stays in pcbError_.
    [[nodiscard]] bool checkPcb();
    void log(std::string text);
    void memoColour(state::Rgb colour);
    void errorDisplay();
    void focus(const char* control);
    void databaseFailed(const std::string& detail);
    void startCall(core::Millis now);
    void program(core::Millis now);

    state::WindowState& w_;
    ConfigSettings& config_;
    link::PollInputs& inputs_;
    MacDatabase& database_;

    State state_ = State::Idle;
    std::string woText_;
    std::int32_t woNumber_ = 0;
    std::string pcbText_;
    std::string pcbError_;
    MacReply reply_;
    std::array<std::uint8_t, 3> tail_{};
    core::Millis deadline_ = 0;
    std::vector<std::string> memo_;
    std::string focus_;
    unsigned focusRequests_ = 0;
};

} // namespace flc::service
