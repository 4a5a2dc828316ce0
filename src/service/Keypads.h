#pragma once

#include "state/WindowState.h"

#include <functional>
#include <string>

namespace flc::service {

/// Called with the keypad's text when it closes ("Ent" or any other way: there is no cancel).
using KeypadDone = std::function<void(std::string text)>;

/// The passcode keypad: up to four letters or digits, shown as one "X" each.
class PasscodeKeypad {
public:
    static constexpr std::size_t kMaxChars = 4;

    explicit PasscodeKeypad(state::WindowState& window);

    /// Shows the keypad (modal) at left/top, honoured only the first time in a run.
    void open(int left, int top, KeypadDone done);
    /// A character key: '0'..'9' or 'a'..'z'.
    void key(char c);
    void capsClicked(bool down);
    void clearClicked();
    /// "Ent" or the close box.
    void enterClicked();
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    void refresh();

    state::WindowState& w_;
    std::string text_;
    KeypadDone done_;
    bool placed_ = false;
};

/// The numeric keypad: up to four characters, in decimal mode "12.3" with the point added by
/// itself after the second digit.
class NumericKeypad {
public:
    static constexpr std::size_t kMaxChars = 4;
    static constexpr const char* kDigitKeys[10] = {
        "KeyZeroButton", "KeyOneButton", "KeyTwoButton",   "KeyThreeButton", "KeyFourButton",
        "KeyFiveButton", "KeySixButton", "KeySevenButton", "KeyEightButton", "KeyNineButton"};

    explicit NumericKeypad(state::WindowState& window);

    /// Shows the keypad (modal) at left/top, every time.
    void open(int left, int top, bool decimalMode, KeypadDone done);
    void digit(int d);
    void clearClicked();
    void enterClicked();
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    void refresh();

    state::WindowState& w_;
    std::string text_;
    bool decimal_ = false;
    KeypadDone done_;
};

} // namespace flc::service
