/*
 * Exercises the control-mode, pilot-laser, maintenance and pulse-generator commands through the
 * laser test fixture. It checks what each button or edit sends and which settings it stores. It
 * also checks how each answer is shown in the main, supervisor and engine windows, or reported as
 * an error. Pulse slots are kept in the settings block at offsets four apart from the width,
 * period and count bases.
 */
#include "LaserFixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace flc::laser {
namespace {

using link::Command;
using Bytes = std::vector<std::uint8_t>;

TEST(ControlModes, EachChangeButtonFlipsOneFlagAndSendsAllThree) {
    struct Case {
        const char* button;
        std::uint8_t feedback; // 1 open loop
        std::uint8_t control;  // 1 fast modulation
        std::uint8_t source;   // 1 set-point from the program
        std::uint8_t sent;
    };
    // In the sent byte, bit 0 is set when the feedback flag is 0, bit 1 equals the control flag,
    // and bit 2 is set when the source flag is 0. For example, flags 1, 0, 1 with feedback toggled
    // become 0, 0, 1, which gives bit 0 only, 0x01.
    const Case cases[] = {
        {"feedback", 1, 0, 1, 0x01}, {"source", 1, 0, 1, 0x04},  {"control", 1, 0, 1, 0x02},
        {"feedback", 0, 1, 0, 0x06}, {"control", 0, 1, 0, 0x05}, {"source", 0, 1, 0, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.button << " from " << int(c.feedback) << int(c.control) << int(c.source));
        test::LaserFixture f;
        f.settings.setU8(state::SettingsBlock::FeedbackModeFlag, c.feedback);
        f.settings.setU8(state::SettingsBlock::ControlModeFlag, c.control);
        f.settings.setU8(state::SettingsBlock::SetpointSourceFlag, c.source);
        const std::string button = c.button;
        if (button == "feedback") {
            f.op.toggleFeedbackMode();
        } else if (button == "source") {
            f.op.toggleSetpointSource();
        } else {
            f.op.toggleControlMode();
        }
        // Whichever flag changes, one SetControlModes command carries all three.
        const auto sent = f.nextSent();
        EXPECT_EQ(sent.code, link::code(Command::SetControlModes));
        EXPECT_EQ(sent.payload, Bytes{c.sent});
    }
}

TEST(ControlModes, AnswerDecodesTheModeThenReportsTheResult) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, nullptr},
        {1, "Access level Insufficient"},
        {2, "PLC Port Selected"},
        {3, "Key Switch On"},
        {4, "Unknown response from laser!"},
        {255, "Unknown response from laser!"},
    };
    for (const auto& [result, text] : cases) {
        SCOPED_TRACE(int(result));
        test::LaserFixture f;
        // Mode byte 0x03 is decoded before the result is looked at, so fast modulation and average
        // power mode are set even when the result is an error. Results from 4 up give the
        // unknown-response text.
        f.respond(Command::SetControlModes, {0x03, result});
        EXPECT_TRUE(f.op.status.averagePowerMode);
        EXPECT_EQ(f.settings.u8(state::SettingsBlock::ControlModeFlag), 1);
        EXPECT_EQ(f.main["PulseMeasurePanel"].text, "Fast Modulation");
        if (text == nullptr) {
            EXPECT_TRUE(f.errors.empty());
        } else {
            EXPECT_EQ(f.errors, std::vector<std::string>{text});
        }
    }
}

TEST(ControlModes, PilotToggleAsksForTheOppositeOfTheReportedState) {
    test::LaserFixture f;
    // Before any status has been received the pilot counts as off, so the toggle asks for 1.
    f.op.togglePilotLaser();
    auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::TogglePilotLaser));
    EXPECT_EQ(sent.payload, Bytes{1});

    // This status reports the pilot as on, so the next toggle asks for 0.
    f.respond(Command::GetStatus, {0x18, 0x00});
    f.op.togglePilotLaser();
    EXPECT_EQ(f.nextSent().payload, Bytes{0});

    // Answers 0 and 1 are both accepted without an error, and only 2 reports that the control
    // state forbids the pilot.
    f.respond(Command::TogglePilotLaser, {0});
    f.respond(Command::TogglePilotLaser, {1});
    EXPECT_TRUE(f.errors.empty());
    f.respond(Command::TogglePilotLaser, {2});
    EXPECT_EQ(f.errors,
              std::vector<std::string>{"The pilot laser is not operable in this control state!"});
}

TEST(ControlModes, MaintenanceRequestCountsIdentifiersFromOne) {
    test::LaserFixture f;
    // The second argument 0 is sent as 1, while 3 passes unchanged.
    f.op.maintenanceClicked(4, 0);
    auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::Maintenance));
    EXPECT_EQ(sent.payload, (Bytes{4, 1}));
    f.op.maintenanceClicked(2, 3);
    EXPECT_EQ(f.nextSent().payload, (Bytes{2, 3}));
}

TEST(ControlModes, MaintenanceAnswerTexts) {
    const std::tuple<int, int, const char*> cases[] = {
        {0, 0, "Unit draining"},
        {0, 2, "Unit is air cooled!"},
        {0, 3, "Unknown response from laser!"},
        {1, 0, "Alarm disabled"},
        {1, 1, "Insufficient access level"},
        {2, 1, "Memory NOT Read"},
        {2, 3, "Parameter 2 not supported"},
        {2, 4, "Unknown response from laser!"},
        {3, 0, "Rate Set OK (Cycle Power Now)"},
        {3, 2, "Insufficient access level"},
        {4, 0, "ID set correctly"},
        {4, 4, "Access Level inadequate"},
        {4, 5, "Unknown Response"},
        {5, 0, "Access Level inadequate"},
        {5, 1, "ID is 1"},
        {5, 2, "CAN Interface not fitted"},
        {5, 3, "ID is 3"},
        {5, 127, "ID is 127"},
        {5, 128, "Parameter value illegal"},
        {5, 129, "CAN Firmware not included"},
        {5, 130, "Unknown Response"},
        {6, 0, "Value written"},
        {6, 1, "Write Error"},
        {6, 2, "Insufficient access level"},
        {6, 3, "Value written"},
        {7, 42, "Value is 42"},
        {8, 0, "Unknown Command"},
        {255, 0, "Unknown Command"},
    };
    test::LaserFixture f;
    for (const auto& [operation, value, text] : cases) {
        SCOPED_TRACE(testing::Message() << operation << "/" << value);
        // The middle byte is the same for every case, so each text comes from the operation and
        // value bytes. For operation 5, values 1 and 3 to 127 are read back as the ID, while 0, 2,
        // 128 and 129 have their own texts. Operation 7 echoes its value, and operations past 7
        // are unknown. The fixture is shared because each answer only replaces the panel text.
        f.respond(Command::Maintenance,
                  {static_cast<std::uint8_t>(operation), 0x55, static_cast<std::uint8_t>(value)});
        EXPECT_EQ(f.windows.supervisor["MaintenanceStatusPanel"].text, text);
    }
}

TEST(PulseGenerator, EditsAreLimitedToWhatTheLaserAccepts) {
    struct Case {
        const char* width;
        const char* period;
        const char* count;
        std::int32_t storedWidth;
        std::int32_t storedPeriod;
        std::int32_t storedCount;
        const char* shownWidth;
        const char* shownPeriod;
        const char* shownCount;
    };
    // Widths and periods are stored in tenths and shown with one decimal. "1" is raised to the
    // minimum width, 20 (2.0), and "0.5" to the minimum period, 100 (10.0). All three values are
    // capped at 16777215, the largest 24-bit number, and a negative count also becomes that cap.
    const Case cases[] = {
        {"1", "0.5", "-5", 20, 100, 16777215, "2.0", "10.0", "16777215"},
        {"2.35", "100", "16777216", 23, 1000, 16777215, "2.3", "100.0", "16777215"},
        {"99999999", "1e30", "16777215", 16777215, 16777215, 16777215, "1677721.5", "1677721.5",
         "16777215"},
        {"abc", "", "x", 55, 300, 7, "5.5", "30.0", "7"}, // no number: the slot keeps its value
        {"nan", "-inf", "0x10", 55, 100, 16, "5.5", "10.0", "16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        test::LaserFixture f;
        using S = state::SettingsBlock;
        // Slot 3 lives at offset 12, four per slot.
        f.settings.setI32(S::PulseSlot, 3);
        f.settings.setI32(S::PulseWidths + 12, 55);
        f.settings.setI32(S::PulsePeriods + 12, 300);
        f.settings.setI32(S::PulseCounts + 12, 7);
        f.op.pulseEditText(PulseEdit::Width, c.width);
        f.op.pulseEditText(PulseEdit::Period, c.period);
        f.op.pulseEditText(PulseEdit::Count, c.count);
        // The edit texts take effect only here, where each is stored in the selected slot and the
        // edit boxes are rewritten from the stored values.
        f.op.pulseEditsAccepted();
        EXPECT_EQ(f.settings.i32(S::PulseWidths + 12), c.storedWidth);
        EXPECT_EQ(f.settings.i32(S::PulsePeriods + 12), c.storedPeriod);
        EXPECT_EQ(f.settings.i32(S::PulseCounts + 12), c.storedCount);
        auto& engineForm = f.windows.engine;
        EXPECT_EQ(engineForm["PulseGenWidthEdit"].text, c.shownWidth);
        EXPECT_EQ(engineForm["PulseGenPeriodEdit"].text, c.shownPeriod);
        EXPECT_EQ(engineForm["PulseGenNumPulsesEdit"].text, c.shownCount);
    }
}

TEST(PulseGenerator, SlotSelectionShowsAndStoresTheSlot) {
    test::LaserFixture f;
    using S = state::SettingsBlock;
    f.settings.setI32(S::PulseWidths + 4 * 9, 125);
    f.settings.setI32(S::PulsePeriods + 4 * 9, 2000);
    f.settings.setI32(S::PulseCounts + 4 * 9, 42);
    // Start-up fills the slot box with ten entries and selects slot 0.
    f.op.startUp();
    auto& form = f.windows.engine;
    EXPECT_EQ(form["IpmSelectComboBox"].items.size(), 10U);
    EXPECT_EQ(form["IpmSelectComboBox"].selection, 0);

    // Slot 9 sits at offset 36, and its stored 125 and 2000 tenths show as 12.5 and 200.0.
    f.op.pulseSlotSelected(9);
    EXPECT_EQ(f.settings.i32(S::PulseSlot), 9);
    EXPECT_EQ(form["IpmSelectComboBox"].selection, 9);
    EXPECT_EQ(form["PulseGenWidthEdit"].text, "12.5");
    EXPECT_EQ(form["PulseGenPeriodEdit"].text, "200.0");
    EXPECT_EQ(form["PulseGenNumPulsesEdit"].text, "42");

    // 10 and -1 lie outside the ten entries, so the stored slot stays 9.
    f.op.pulseSlotSelected(10);
    f.op.pulseSlotSelected(-1);
    EXPECT_EQ(f.settings.i32(S::PulseSlot), 9);
}

TEST(PulseGenerator, CommandCarriesTheSlotAnd24BitValues) {
    test::LaserFixture f;
    using S = state::SettingsBlock;
    f.settings.setI32(S::PulseSlot, 1);
    f.op.pulseEditText(PulseEdit::Width, "0x1p4"); // "%f" reads hexadecimal too: 16 us
    f.op.pulseEditText(PulseEdit::Period, "6990.5");
    f.op.pulseEditText(PulseEdit::Count, "70000");
    // Clicking stores and sends the edit texts itself, without pulseEditsAccepted.
    f.op.pulseGeneratorClicked(PulseAction::On);
    // Both status panels show "---" until the laser answers.
    EXPECT_EQ(f.windows.engine["PulseGenModePanel"].text, "---");
    EXPECT_EQ(f.windows.engine["PulsegenStatusPanel"].text, "---");
    const auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::PulseGenerator));
    // 160, 69905 (0x011111) and 70000 (0x011170), low byte first, then the action.
    EXPECT_EQ(sent.payload, (Bytes{0xA0, 0x00, 0x00, 0x11, 0x11, 0x01, 0x70, 0x11, 0x01, 1}));
    // Width 16 is stored in tenths, as 160, at slot 1's offset 4.
    EXPECT_EQ(f.settings.i32(S::PulseWidths + 4), 160);
}

TEST(PulseGenerator, AnswerShowsStateStatusAndReturnedValues) {
    struct Case {
        std::uint8_t state;
        std::uint8_t status;
        const char* mode;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "OFF", "Command OK"},
        {1, 3, "ON", "Period not greater than pulse width"},
        {2, 6, "??", "Access Level insufficient"},
        {255, 9, "??", "Unknown Response 9"},
    };
    for (const auto& c : cases) {
        test::LaserFixture f;
        f.settings.setI32(state::SettingsBlock::PulseWidths, 77);
        // The first nine bytes hold width, period and count, three bytes each with the low byte
        // first. 0x19 is 25, shown as 2.5; 0x03E8 is 1000, shown as 100.0; 0xFFFFFF is 16777215.
        // The state and status bytes follow.
        f.respond(Command::PulseGenerator,
                  {0x19, 0x00, 0x00, 0xE8, 0x03, 0x00, 0xFF, 0xFF, 0xFF, c.state, c.status});
        auto& form = f.windows.engine;
        EXPECT_EQ(form["PulseGenModePanel"].text, c.mode);
        EXPECT_EQ(form["PulsegenStatusPanel"].text, c.text);
        EXPECT_EQ(form["PulseGenWidthEdit"].text, "2.5");
        EXPECT_EQ(form["PulseGenPeriodEdit"].text, "100.0");
        EXPECT_EQ(form["PulseGenNumPulsesEdit"].text, "16777215");
        EXPECT_EQ(f.settings.i32(state::SettingsBlock::PulseWidths), 77); // slot untouched
    }
}

} // namespace
} // namespace flc::laser
