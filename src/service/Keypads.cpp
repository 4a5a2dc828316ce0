/*
 * Runs the two on-screen keypads over their window state. open shows the window and keeps the
 * callback; key or digit presses build text_ and refresh the display panel; enterClicked hides the
 * window and hands the text to that callback. The passcode keypad masks its text and switches
 * letter case, while the numeric keypad can add a decimal point by itself.
 */
#include "service/Keypads.h"

namespace flc::service {

namespace {
void finish(state::WindowState& w, std::string& text, KeypadDone& done) {
    w.hide();
    // The callback and the text are taken out before the call, so a callback that reopens the
    // keypad with a new callback is not wiped by the clearing here.
    KeypadDone callback = std::move(done);
    done = nullptr;
    std::string result = std::move(text);
    text.clear();
    if (callback) {
        callback(std::move(result));
    }
}
} // namespace

PasscodeKeypad::PasscodeKeypad(state::WindowState& window) : w_(window) {
    w_.caption = "Pass Code Keypad";
    for (char c = '0'; c <= '9'; ++c) {
        w_[std::string("Button") + c].text = std::string(1, c);
    }
    // Labels the letter keys ButtonA..ButtonZ in lower case until caps is pressed.
    capsClicked(false);
    w_["CapsSpeedButton"].text = "Caps";
    w_["ClearButton"].text = "Clr";
    w_["EnterButton"].text = "Ent";
    refresh();
}

void PasscodeKeypad::open(int left, int top, KeypadDone done) {
    // Later opens ignore left and top and keep the window wherever it is.
    if (!placed_) {
        placed_ = true;
        w_.left = left;
        w_.top = top;
    }
    text_.clear();
    done_ = std::move(done);
    refresh();
    w_.show();
}

void PasscodeKeypad::key(char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'a' && c <= 'z';
    if ((!digit && !letter) || text_.size() >= kMaxChars) {
        return;
    }
    // With caps down a letter is stored upper case: subtracting 32 maps 'a' (97) to 'A' (65).
    text_ += letter && w_["CapsSpeedButton"].down ? static_cast<char>(c - 32) : c;
    refresh();
}

void PasscodeKeypad::capsClicked(bool down) {
    w_["CapsSpeedButton"].down = down;
    for (char c = 'a'; c <= 'z'; ++c) {
        const char shown = down ? static_cast<char>(c - 32) : c;
        w_[std::string("Button") + static_cast<char>(c - 32)].text = std::string(1, shown);
    }
}

void PasscodeKeypad::clearClicked() {
    if (!text_.empty()) {
        text_.pop_back();
    }
    refresh();
}

void PasscodeKeypad::enterClicked() {
    finish(w_, text_, done_);
}

void PasscodeKeypad::refresh() {
    w_["DisplayPanel"].text = text_.empty() ? " " : std::string(text_.size(), 'X');
}

NumericKeypad::NumericKeypad(state::WindowState& window) : w_(window) {
    w_.caption = "Numeric Keypad";
    for (int d = 0; d < 10; ++d) {
        w_[kDigitKeys[d]].text = std::string(1, static_cast<char>('0' + d));
    }
    w_["KeyClearButton"].text = "Clr";
    w_["KeyEnterButton"].text = "Ent";
    refresh();
}

void NumericKeypad::open(int left, int top, bool decimalMode, KeypadDone done) {
    w_.left = left;
    w_.top = top;
    decimal_ = decimalMode;
    text_.clear();
    done_ = std::move(done);
    refresh();
    w_.show();
}

void NumericKeypad::digit(int d) {
    if (d < 0 || d > 9 || text_.size() >= kMaxChars) {
        return;
    }
    text_ += static_cast<char>('0' + d);
    // In decimal mode the point follows the second digit: the digits 1, 2, 3 give "12.3", which
    // fills all four characters.
    if (decimal_ && text_.size() == 2) {
        text_ += '.';
    }
    refresh();
}

void NumericKeypad::clearClicked() {
    // Clearing "12." removes the added point and the second digit together, leaving "1".
    if (decimal_ && text_.size() == 3 && text_.back() == '.') {
        text_.resize(1);
    } else if (!text_.empty()) {
        text_.pop_back();
    }
    refresh();
}

void NumericKeypad::enterClicked() {
    finish(w_, text_, done_);
}

void NumericKeypad::refresh() {
    w_["NumericDisplayPanel"].text = text_.empty() ? " " : text_;
}

} // namespace flc::service
