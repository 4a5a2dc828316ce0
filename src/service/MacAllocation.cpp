/*
 * Drives the MAC allocation window as a state machine that tick() advances one step per call: it
 * resets the window, waits for a six-digit work order and then a 13- or 14-character PCB number,
 * checks each and waits at Ready. OK starts the MacDatabase call, whose reply later ticks collect
 * with poll(); a good reply becomes setting 26, written through ConfigSettings and confirmed by a
 * read-back of its three bytes. Button handlers only move state_, and the next tick acts on it.
 * Every failure logs to the memo, turns it red and ends in Stopped, except a bad PCB number, which
 * returns to the PCB prompt.
 */
#include "service/MacAllocation.h"

#include "core/Text.h"

namespace flc::service {

namespace {

namespace text {
constexpr const char* kEnterWo = "Enter WO No";
constexpr const char* kBadWo = "Bad characters in WO No";
constexpr const char* kEnterPcb = "Enter Control PCB No";
constexpr const char* kPressOk = "Press OK to programme laser";
constexpr const char* kYearLow = "Year code is less than 2010";
constexpr const char* kYearHigh = "Year code is greater than 2050";
constexpr const char* kWeekLow = "Week code is less than 1";
constexpr const char* kWeekHigh = "Week code is greater than 52";
constexpr const char* kPcbLength = "PCB number must have 13 or 14 characters";
constexpr const char* kDatabaseError = "MAC Database Error";
constexpr const char* kSetupLink = "Setup DBase link on this PC";
constexpr const char* kSetTimeout = "Time out waiting set command";
constexpr const char* kVerified = "Parmeters verified";
constexpr const char* kVerifyTimeout = "Time out trying to verify address";
} // namespace text

// The work order is cut to 10 characters before the check, so longer input still fails the
// six-character test rather than being trimmed to pass it.
constexpr std::size_t kWoTaken = 10;
constexpr std::size_t kWoLength = 6;
constexpr std::size_t kPcbTaken = 30;

/// Characters, not bytes, of a UTF-8 text.
std::size_t characters(std::string_view s) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) counts as one.
    std::size_t n = 0;
    for (const char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

/// The first `count` characters of a UTF-8 text.
std::string firstCharacters(std::string_view s, std::size_t count) {
    // Stops at the start byte of character number `count`, counting from 0: with count 2, "aéb"
    // returns "aé", because 'b' at index 3 is the third start byte. The && short-circuit means
    // seen only moves on start bytes; a text of `count` or fewer characters comes back whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == count) {
            return std::string(s.substr(0, i));
        }
    }
    return std::string(s);
}

/// The leading decimal digits as a number, 0 without any ("12a4b6" is 12).
std::int32_t leadingDecimal(std::string_view s) {
    // The 99,999,999 test runs before each digit is added, so v never exceeds 999,999,999 and fits
    // the int32 result: "1234567890" gives 123456789.
    std::int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9' || v > 99'999'999) {
            break;
        }
        v = v * 10 + (c - '0');
    }
    return static_cast<std::int32_t>(v);
}

std::string statusText(std::int32_t status) {
    // 0 and 1 are the statuses program() and tick() treat as success; any other number gets the
    // generic failure text with the number in it.
    switch (status) {
    case 0:
        return "New MAC address issued";
    case 1:
        return "Repeat MAC address issued";
    case -1:
        return "WO number not numeric";
    case -2:
        return "WO number not found in MCS";
    case -3:
        return "Serial number too short";
    default:
        return core::format("Data base failure: %i", status);
    }
}

} // namespace

MacAllocation::MacAllocation(state::Windows& windows, ConfigSettings& config,
                             link::PollInputs& inputs, MacDatabase& database)
    : w_(windows.macAddress), config_(config), inputs_(inputs), database_(database) {}

void MacAllocation::create() {
    w_.caption = "Q7 Ethernet MAC Allocation";
}

std::string MacAllocation::addressText(std::int32_t macNumber) {
    // Only the low 24 bits are shown, high byte first: 0x123456 gives 0A-5D-E3-12-34-56.
    const auto n = static_cast<std::uint32_t>(macNumber);
    return core::format("0A-5D-E3-%02X-%02X-%02X", (n >> 16) & 0xFFU, (n >> 8) & 0xFFU, n & 0xFFU);
}

std::int32_t MacAllocation::settingValue(std::int32_t macNumber) {
    // Reverses the three bytes: 0x123456 becomes 0x563412, so value byte 0 holds 0x12 and value
    // byte 2 holds 0x56.
    const auto n = static_cast<std::uint32_t>(macNumber);
    return static_cast<std::int32_t>(((n >> 16) & 0xFFU) | (((n >> 8) & 0xFFU) << 8) |
                                     ((n & 0xFFU) << 16));
}

void MacAllocation::log(std::string line) {
    // The Memo control gets the whole list again after each line.
    memo_.push_back(std::move(line));
    w_["Memo"].items = memo_;
}

void MacAllocation::memoColour(state::Rgb colour) {
    w_["Memo"].fill = colour;
}

void MacAllocation::focus(const char* control) {
    // The counter lets the view tell a repeated request for the same control from no request,
    // since AskPcb and PcbError both ask for PcbNoEdit.
    focus_ = control;
    ++focusRequests_;
}

void MacAllocation::errorDisplay() {
    // Leaves state_ at Stopped, where OK closes the window, and offers Retry and Abort in place of
    // the MAC entry button.
    memoColour(state::kRed);
    state_ = State::Stopped;
    w_["ReTryButton"].visible = true;
    w_["AbortButton"].visible = true;
    w_["MacEntryButton"].visible = false;
}

bool MacAllocation::checkWo() {
    // Passes only with exactly six characters, all ASCII digits. kBadWo is logged once for each
    // non-digit, and a wrong length fails with no memo line.
    const std::string typed = firstCharacters(w_["WoEdit"].text, kWoTaken);
    bool ok = characters(typed) == kWoLength;
    if (ok) {
        for (const char c : typed) {
            if (c < '0' || c > '9') {
                log(text::kBadWo);
                ok = false;
            }
        }
    }
    // The text, number and panel are stored even when the check fails, so WoPanel shows what was
    // rejected.
    woText_ = typed;
    woNumber_ = leadingDecimal(typed);
    w_["WoPanel"].text = typed;
    return ok;
}

bool MacAllocation::checkPcb() {
    const std::string typed = firstCharacters(w_["PcbNoEdit"].text, kPcbTaken);
    // The edit is emptied at once so the next WaitPcb tick waits for fresh input instead of
    // finding the same number again.
    w_["PcbNoEdit"].text.clear();
    pcbText_ = typed;
    w_["PcbPanel"].text = typed;
    const std::size_t n = characters(typed);
    if (n != 13 && n != 14) {
        pcbError_ = text::kPcbLength;
        return false;
    }
    // Counting from 1: characters 5-6 the year, 7-8 the week of manufacture.
    const std::int32_t year = leadingDecimal(typed.substr(4, 2));
    const std::int32_t week = leadingDecimal(typed.substr(6, 2));
    bool ok = true;
    // Every test runs and each failure overwrites pcbError_, so year 05 with week 60 reports the
    // week.
    const auto fail = [&](const char* why) {
        pcbError_ = why;
        ok = false;
    };
    if (year < 10) {
        fail(text::kYearLow);
    }
    if (year > 50) {
        fail(text::kYearHigh);
    }
    if (week < 1) {
        fail(text::kWeekLow);
    }
    if (week > 52) {
        fail(text::kWeekHigh);
    }
    return ok;
}

void MacAllocation::databaseFailed(const std::string& detail) {
    // Unlike errorDisplay, this leaves the Retry and Abort buttons as they are.
    log(text::kDatabaseError);
    log(text::kSetupLink);
    if (!detail.empty()) {
        log(detail);
    }
    memoColour(state::kRed);
    state_ = State::Stopped;
}

void MacAllocation::startCall(core::Millis now) {
    // The call runs away from the tick, and WaitDatabase collects the reply. deadline_ only backs
    // up the driver's own time-outs: (5 + 3 + 1) s gives 9000 ms.
    database_.start({woNumber_, pcbText_});
    deadline_ = now + kDatabaseTimeout;
    state_ = State::WaitDatabase;
}

void MacAllocation::program(core::Millis now) {
    // The status is logged before it is judged, so the memo shows it either way; only 0 and 1 go
    // on to the write.
    log(statusText(reply_.errorStatus));
    if (reply_.errorStatus != 0 && reply_.errorStatus != 1) {
        errorDisplay();
        return;
    }
    const std::int32_t value = settingValue(reply_.macNumber);
    // tail_ holds the three bytes in address order (0x123456 gives 12, 34, 56), the form Verify
    // compares with config_.macTail.
    tail_ = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16)};
    // Cleared before the write so that only an acceptance coming after this write lets WaitSet
    // move on.
    config_.setSettingAccepted = false;
    config_.setSetting(kMacSetting, value);
    deadline_ = now + kSetTimeout;
    state_ = State::WaitSet;
}

void MacAllocation::tick(core::Millis now) {
    switch (state_) {
    case State::Idle:
    case State::Ready:
    case State::Stopped:
        // Idle, Ready and Stopped wait for a button; Ready also keeps the MAC entry button shown.
        if (state_ == State::Ready) {
            w_["MacEntryButton"].visible = true;
        }
        break;
    case State::Start:
        // Clears what a previous run left: the edits and panels, their colours, the memo and the
        // Retry button.
        w_["PcbNoEdit"].text.clear();
        w_["WoPanel"].text.clear();
        w_["PcbPanel"].text.clear();
        w_["WoPanel"].fill = state::kWhite;
        w_["PcbPanel"].fill = state::kWhite;
        memo_.clear();
        memoColour(state::kWhite);
        log(text::kEnterWo);
        focus("WoEdit");
        w_["MacEntryButton"].visible = false;
        w_["ReTryButton"].visible = false;
        state_ = State::WaitWo;
        break;
    case State::WaitWo:
        // Moves on only at exactly six characters; a longer text keeps it waiting.
        if (characters(w_["WoEdit"].text) == kWoLength) {
            state_ = State::CheckWo;
        }
        break;
    case State::CheckWo: {
        w_["AbortButton"].visible = true;
        const bool ok = checkWo();
        if (ok) {
            w_["WoPanel"].fill = state::kGreen;
            state_ = State::AskPcb;
        } else {
            errorDisplay();
        }
        w_["WoEdit"].text.clear();
        break;
    }
    case State::AskPcb:
        focus("PcbNoEdit");
        log(text::kEnterPcb);
        state_ = State::WaitPcb;
        break;
    case State::WaitPcb:
        // Thirteen characters are enough to move on, although the check accepts 13 or 14, so a
        // 14th character counts only if it is already in the edit on the tick that first finds 13.
        if (characters(w_["PcbNoEdit"].text) >= 13) {
            w_["PcbPanel"].text = w_["PcbNoEdit"].text;
            state_ = State::CheckPcb;
        }
        break;
    case State::CheckPcb:
        if (checkPcb()) {
            w_["PcbPanel"].fill = state::kGreen;
            log(text::kPressOk);
            state_ = State::Ready;
        } else {
            // The red memo and the Retry and Abort buttons stay, but the Stopped state set here is
            // replaced at once.
            errorDisplay();
            // Still in the PCB loop: a new number can be entered at once.
            state_ = State::PcbError;
        }
        break;
    case State::PcbError:
        // Logs the reason checkPcb kept and waits again; checkPcb has already emptied the edit.
        focus("PcbNoEdit");
        log(pcbError_);
        state_ = State::WaitPcb;
        break;
    case State::Allocate:
        // Abort is hidden once the call starts; startCall moves to WaitDatabase, so Allocate lasts
        // one tick.
        w_["AbortButton"].visible = false;
        startCall(now);
        break;
    case State::WaitDatabase:
        if (auto reply = database_.poll()) {
            if (!reply->ok) {
                databaseFailed(reply->error);
            } else if ((reply->errorStatus == 0 || reply->errorStatus == 1) &&
                       (reply->macNumber < 0 || reply->macNumber > 0xFFFFFF)) {
                databaseFailed(
                    core::format("MAC_number %i is not a 24-bit number", reply->macNumber));
            } else {
                reply_ = *reply;
                state_ = State::Program;
            }
        } else if (now >= deadline_) {
            databaseFailed(
                core::format("no answer within %i s", static_cast<int>(kDatabaseTimeout / 1000)));
        }
        break;
    case State::Program:
        program(now);
        break;
    case State::WaitSet:
        if (config_.setSettingAccepted) {
            // Cleared before the read is asked for, so only a read made after this write can
            // satisfy Verify.
            inputs_.macAddressRead = false;
            if (readMacSetting) {
                readMacSetting();
            }
            deadline_ = now + kVerifyTimeout;
            state_ = State::Verify;
        } else if (now > deadline_) {
            log(text::kSetTimeout);
            errorDisplay();
        }
        break;
    case State::Verify:
        // Needs both a completed read and all three bytes equal to tail_; otherwise it keeps
        // waiting for up to 10 s.
        if (inputs_.macAddressRead && config_.macTail == tail_) {
            log(text::kVerified);
            memoColour(state::kGreen);
            state_ = State::Stopped;
        } else if (now > deadline_) {
            log(text::kVerifyTimeout);
            errorDisplay();
        }
        break;
    case State::Close:
        w_.hide();
        state_ = State::Idle;
        break;
    }
}

void MacAllocation::formActivate(int screenWidth, int screenHeight) {
    state_ = State::Start;
    // Integer division centres the window; one wider than the screen gets a negative left.
    w_.left = (screenWidth - w_.width) / 2;
    w_.top = (screenHeight - w_.height) / 2;
}

void MacAllocation::editText(std::string_view control, std::string text) {
    // Text for any other control is ignored.
    if (control == "WoEdit" || control == "PcbNoEdit") {
        w_[control].text = std::move(text);
    }
}

void MacAllocation::okClicked() {
    // OK does nothing in any other state.
    if (state_ == State::Ready) {
        state_ = State::Allocate;
    } else if (state_ == State::Stopped) {
        state_ = State::Close;
    }
}

void MacAllocation::retryClicked() {
    // Both checks run before the choice, so both panels and the stored values are taken from the
    // edits' current text; only if both pass is the call started, otherwise the window starts
    // over.
    const bool wo = checkWo();
    const bool pcb = checkPcb();
    state_ = wo && pcb ? State::Allocate : State::Start;
}

void MacAllocation::abortClicked() {
    state_ = State::Idle;
    w_.hide();
}

} // namespace flc::service
