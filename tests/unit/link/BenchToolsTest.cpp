/*
 * Exercises the bench tools driven from windows held in a state::Windows: the passcode and numeric
 * keypads, the USB I/O box panel and the USB debug terminal. Each test builds the windows and the
 * tool directly, presses buttons through the tool's methods, and reads back control texts, fills
 * and settings-block fields. The keypads report their text through the callback given to open when
 * Enter is pressed. The I/O panel validates its pulse generator edits on Update and keeps its
 * output bits in the settings block.
 */
#include "link/UsbDebugTerminal.h"
#include "link/UsbIoPanel.h"
#include "service/Keypads.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace flc;
using state::SettingsBlock;

// Typing is capped at four characters, each shown as one X. Caps changes both the key labels and
// the typed letter. Enter hands the text to that showing's callback, hides the window and empties
// the text, and each Clear removes one character.
TEST(PasscodeKeypad, CapsMaxLengthClearAndFreshResultPerShowing) {
    state::Windows w;
    service::PasscodeKeypad k(w.alphaNumeric);
    std::optional<std::string> got;
    k.open(10, 20, [&](std::string t) { got = std::move(t); });
    EXPECT_TRUE(w.alphaNumeric.visible);
    k.key('a');
    k.key('b');
    k.capsClicked(true);
    EXPECT_EQ(w.alphaNumeric["ButtonD"].text, "D");
    k.key('d');
    EXPECT_EQ(w.alphaNumeric["DisplayPanel"].text, "XXX");
    k.enterClicked();
    EXPECT_EQ(got, "abD");
    EXPECT_FALSE(w.alphaNumeric.visible);
    EXPECT_EQ(k.text(), "");

    k.capsClicked(false);
    k.open(99, 99, [&](std::string t) { got = std::move(t); });
    EXPECT_EQ(w.alphaNumeric.left, 10); // placed only the first time
    // An empty display shows a single space.
    EXPECT_EQ(w.alphaNumeric["DisplayPanel"].text, " ");
    for (char c : {'a', 'b', 'c', 'd', 'e', '#'}) {
        k.key(c);
    }
    EXPECT_EQ(k.text(), "abcd");
    k.enterClicked();
    k.open(0, 0, [&](std::string t) { got = std::move(t); });
    k.key('x');
    k.key('y');
    k.clearClicked();
    k.clearClicked();
    k.clearClicked(); // nothing left: no effect
    k.key('z');
    k.enterClicked();
    EXPECT_EQ(got, "z");
}

// In decimal mode the point is added after the second digit and input stops at four characters, so
// 1, 2, 3, 4, 5 gives 12.3. Clear on 12.3 leaves 12., and a second Clear leaves 1. Whole-number
// mode takes at most four digits. Empty input displays a space but reports an empty string.
TEST(NumericKeypad, DecimalAndWholeNumberSequences) {
    struct Row {
        bool decimal;
        const char* keys; // digits, 'c' = Clr
        const char* text;
    };
    const Row rows[] = {
        {true, "500", "50.0"},    {true, "123", "12.3"},   {true, "123c", "12."},
        {true, "123cc", "1"},     {true, "12345", "12.3"}, {true, "", ""},
        {false, "12345", "1234"}, {false, "12c3", "13"},   {false, "c", ""},
    };
    for (const Row& r : rows) {
        state::Windows w;
        service::NumericKeypad k(w.numericKeypad);
        std::optional<std::string> got;
        k.open(5, 6, r.decimal, [&](std::string t) { got = std::move(t); });
        // Each 'c' presses Clear; any other character is taken as a digit.
        for (const char* c = r.keys; *c != '\0'; ++c) {
            *c == 'c' ? k.clearClicked() : k.digit(*c - '0');
        }
        const std::string display = w.numericKeypad["NumericDisplayPanel"].text;
        EXPECT_EQ(display, *r.text ? r.text : " ") << r.keys;
        k.enterClicked();
        EXPECT_EQ(got, r.text) << r.keys;
        EXPECT_EQ(w.numericKeypad.left, 5);
    }
}

// Fixture for the USB I/O panel. update types the three pulse-generator edits and presses Update,
// which validates them and rewrites both the edits and the settings block.
struct IoFixture {
    SettingsBlock settings;
    state::Windows w;
    link::UsbIoPanel panel{w.usbIo, w.comms, settings};
    state::ControlState& c(const char* name) { return w.usbIo[name]; }
    void update(const char* width, const char* period, const char* count) {
        panel.editText("PulseGenWidthEdit", width);
        panel.editText("PulseGenPeriodEdit", period);
        panel.editText("PulseGenNumPulsesEdit", count);
        panel.updateClicked();
    }
};

TEST(UsbIoPanel, UpdateLimitsChecksAndSetsBits) {
    struct Row {
        const char *width, *period, *count;
        const char* verdict;
        const char *widthShown, *periodShown;
    };
    // Width and period are stored in tenths (12.5 becomes 125) and shown with one decimal,
    // right-aligned to five characters. A negative period is shown as 0.0 and so fails against the
    // width. A period of 2000000 is shown as 1677721.6, and a count of 16777216 is refused. Only
    // the OK verdict sets bit 0x01 of the output bits.
    const Row rows[] = {
        {"1.5", "100", "0", "OK", "  2.0", "100.0"},
        {"100", "50", "0", "Pulse greater than period", "100.0", " 50.0"},
        {"10", "2000000", "0", "Period too long", " 10.0", "1677721.6"},
        {"10", "100", "16777216", "No Pulses too great", " 10.0", "100.0"},
        {"10", "-5", "0", "Pulse greater than period", " 10.0", "  0.0"},
    };
    for (const Row& r : rows) {
        IoFixture f;
        f.update(r.width, r.period, r.count);
        EXPECT_EQ(f.c("VaildStatusShape").text, r.verdict) << r.width;
        EXPECT_EQ(f.c("VaildStatusShape").fill,
                  std::string(r.verdict) == "OK" ? state::kGreen : state::kRed);
        EXPECT_EQ(f.c("PulseGenWidthEdit").text, r.widthShown);
        EXPECT_EQ(f.c("PulseGenPeriodEdit").text, r.periodShown);
        EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits),
                  std::string(r.verdict) == "OK" ? 0x01 : 0x00)
            << r.width;
    }
    // Text that cannot be parsed leaves the values from the last good Update in the settings
    // block.
    IoFixture keep;
    keep.update("12.5", "100", "3");
    keep.update("abc", "1e", "x");
    EXPECT_EQ(keep.settings.u32(SettingsBlock::UsbPulseWidth), 125u);
    EXPECT_EQ(keep.settings.u32(SettingsBlock::UsbPulsePeriod), 1000u);
    EXPECT_EQ(keep.settings.u32(SettingsBlock::UsbPulseCount), 3u);
}

// Enable sets bit 0x02 and releases the modulation output. With a pulse count of zero, Start and
// Stop are offered; a non-zero count offers Trigger instead. Trigger sets 0x04, Start sets 0x08,
// and Stop clears it and releases Start. Disabling clears 0x02 and enables both Start and Trigger
// again.
TEST(UsbIoPanel, EnableRulesAndPulseBits) {
    IoFixture f;
    f.update("10", "100", "0");
    f.panel.outputClicked("UsbModulationSpeedButton", true);
    f.panel.enableClicked(true);
    EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits), 0x03);
    EXPECT_FALSE(f.c("UsbModulationSpeedButton").down);
    EXPECT_TRUE(f.c("PulseStartSpeedButton").enabled);
    EXPECT_TRUE(f.c("PulseStopSpeedButton").enabled);
    EXPECT_FALSE(f.c("UsbPulseTriggerSpeedButton").enabled);
    f.update("10", "100", "10");
    EXPECT_FALSE(f.c("PulseStartSpeedButton").enabled);
    EXPECT_TRUE(f.c("UsbPulseTriggerSpeedButton").enabled);
    f.panel.triggerClicked();
    EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits) & 0x04, 0x04);
    f.panel.startClicked(true);
    EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits) & 0x08, 0x08);
    f.panel.stopClicked(true);
    EXPECT_FALSE(f.c("PulseStartSpeedButton").down);
    EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits) & 0x08, 0);
    f.panel.enableClicked(false);
    EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits) & 0x02, 0);
    EXPECT_TRUE(f.c("PulseStartSpeedButton").enabled);
    EXPECT_TRUE(f.c("UsbPulseTriggerSpeedButton").enabled);

    // Update while disabled: bit 0 set, bit 1 cleared.
    f.update("10", "100", "0");
    EXPECT_EQ(f.settings.u8(SettingsBlock::UsbBoxOutputBits) & 0x03, 0x01);
}

// The pulse power output sets 0x80 in the first output byte and the key switch sets 0x04 in the
// second. A slider position of 150 becomes a required power of 1000. showInputs colours the four
// lamps from its two bytes and puts the third value on the gauge.
TEST(UsbIoPanel, OutputsLampsAndWindowLifecycle) {
    IoFixture f;
    f.panel.outputClicked("UsbPolsePowerSpeedButton", true);
    f.panel.outputClicked("UsbKeySwitchSpeedButton", true);
    f.panel.requiredPowerMoved(150);
    const auto out = f.panel.outputs();
    EXPECT_EQ(out.bitsA, 0x80);
    EXPECT_EQ(out.bitsB, 0x04);
    EXPECT_EQ(out.requiredPower, 1000);
    f.panel.showInputs(0x41, 0x08, 512);
    EXPECT_EQ(f.c("UsbAlarmShape").fill, state::kGreen);
    EXPECT_EQ(f.c("UsbWarningShape").fill, state::kGreen);
    EXPECT_EQ(f.c("UsbEmissionShape").fill, state::kGrey);
    EXPECT_EQ(f.c("UsbSpareShape").fill, state::kGreen);
    EXPECT_EQ(f.c("ActualPowerCGauge").selection, 512);

    // formShow fills the edits from the settings block, here without the padding Update uses.
    // formClose releases the comms window's USB I/O button and saves the window's left position.
    f.settings.setU32(SettingsBlock::UsbPulseWidth, 25);
    f.settings.setU32(SettingsBlock::UsbPulsePeriod, 1000);
    f.settings.setI32(SettingsBlock::UsbPulseCount, 7);
    f.panel.formShow();
    EXPECT_EQ(f.c("PulseGenWidthEdit").text, "2.5");
    EXPECT_EQ(f.c("PulseGenPeriodEdit").text, "100.0");
    EXPECT_EQ(f.c("PulseGenNumPulsesEdit").text, "7");
    f.w.comms["UsbIOSpeedButton"].down = true;
    f.w.usbIo.left = 33;
    f.panel.formClose();
    EXPECT_FALSE(f.w.comms["UsbIOSpeedButton"].down);
    EXPECT_EQ(f.settings.i32(SettingsBlock::UsbIoWindowPos), 33);
}

// Adding five lines more than kMaxLines keeps only the newest kMaxLines, so the oldest line shown
// is "5".
TEST(UsbDebugTerminal, LinesClearAndBoundedMemo) {
    SettingsBlock settings;
    state::Windows w;
    link::UsbDebugTerminal t(w.usbDebug, w.comms, settings);
    for (std::size_t i = 0; i < link::UsbDebugTerminal::kMaxLines + 5; ++i) {
        t.addLine(std::to_string(i));
    }
    const auto& memo = w.usbDebug["TerminalMemo"].items;
    EXPECT_EQ(memo.size(), link::UsbDebugTerminal::kMaxLines);
    EXPECT_EQ(memo.front(), "5");
    t.clearClicked();
    EXPECT_TRUE(w.usbDebug["TerminalMemo"].items.empty());
}

} // namespace
