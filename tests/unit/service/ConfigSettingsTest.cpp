/*
 * Tests ConfigSettings by feeding it laser answers through the shared service fixture and checking
 * what lands in the supervisor and engineering windows, in the inputs flags and in its own fields.
 * Requests go the other way: getSetting and setSetting are called and the next frame sent is
 * checked. The displayTarget field picks which window a GetSetting answer is shown in. Most tests
 * build a fresh fixture per case so that no earlier answer is left behind.
 */
#include "service/ConfigSettings.h"
#include "ServiceFixture.h"
#include "state/MessageTable.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using Bytes = std::vector<std::uint8_t>;

// Builds ConfigSettings over the fixture's windows, settings block, poll and inputs. It registers
// its decoders with the engine in the constructor so that answers fed through respond() are
// decoded by config.
struct SettingsFixture : test::ServiceFixture {
    ConfigSettings config{windows, settings, poll, inputs};

    SettingsFixture() { config.registerDecoders(engine); }

    // A GetSetting answer is the index, the four value bytes in the order given and then the
    // status byte. value[0] is the low byte: {0xB8, 0x0B, 0, 0} is 0x0BB8, shown as "3000" further
    // down.
    void answerGet(std::uint8_t index, std::array<std::uint8_t, 4> value, std::uint8_t status) {
        respond(Command::GetSetting, {index, value[0], value[1], value[2], value[3], status});
    }
    // Give the text of a named control in the supervisor or engineering window, for comparing
    // against expected panel contents.
    std::string& sup(const std::string& name) { return windows.supervisor[name].text; }
    std::string& eng(const std::string& name) { return windows.engineering[name].text; }
};

// A get sends code 23 with only the index. A set sends code 24 with the index and then the value
// as four bytes, lowest first. For example, 2500 is 0x000009C4 and goes out as C4 09 00 00, and -1
// goes out as FF FF FF FF in two's complement.
TEST(ConfigSettings, RequestsGoThroughTheRequestSlotLowByteFirst) {
    struct Case {
        bool set;
        std::uint8_t index;
        std::int32_t value;
        int code;
        Bytes payload;
    };
    const Case cases[] = {
        {false, 22, 0, 23, {22}},
        {false, 150, 0, 23, {150}},
        {true, 14, 2500, 24, {14, 0xC4, 0x09, 0x00, 0x00}},
        {true, 14, -1, 24, {14, 0xFF, 0xFF, 0xFF, 0xFF}},
        {true, 21, 0x0A01A8C0, 24, {21, 0xC0, 0xA8, 0x01, 0x0A}},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so nextSent returns this case's request and not one left from
        // the case before.
        SettingsFixture f;
        if (c.set) {
            f.config.setSetting(c.index, c.value);
        } else {
            f.config.getSetting(c.index);
        }
        const auto sent = f.nextSent();
        // The index is streamed as int so that a failure prints a number rather than a character.
        EXPECT_EQ(sent.code, c.code) << int{c.index};
        EXPECT_EQ(sent.payload, c.payload) << int{c.index};
    }
}

TEST(ConfigSettings, SupervisorTargetShowsEachSettingInItsForm) {
    struct Case {
        const char* what;
        std::uint8_t index;
        std::array<std::uint8_t, 4> value;
        std::uint8_t statusByte;
        const char* panel1;
        std::array<const char*, 3> panels2to4; // nullptr: not an address
        const char* statusText;
    };
    const Case cases[] = {
        {"mask 255.255.255.0 reads left to right from panel 4",
         22,
         {0, 255, 255, 255},
         0,
         "0",
         {"255", "255", "255"},
         "Data Read OK"},
        {"address", 21, {100, 0, 168, 192}, 0, "100", {"0", "168", "192"}, "Data Read OK"},
        {"gateway", 25, {1, 0, 168, 192}, 0, "1", {"0", "168", "192"}, "Data Read OK"},
        {"refused address",
         21,
         {1, 2, 3, 4},
         1,
         "???",
         {"???", "???", "???"},
         "Insufficient access level"},
        {"DHCP", 23, {1, 0, 0, 0}, 0, "DHCP", {}, "Data Read OK"},
        {"static", 23, {0, 0, 0, 0}, 0, "STATIC", {}, "Data Read OK"},
        {"TCP-IP firmware", 29, {0, 1, 4, 2}, 0, "TCP-IP Ver 1.4.2", {}, "Data Read OK"},
        {"OPC-UA firmware", 29, {1, 2, 0, 17}, 0, "OPC-UA Ver 2.0.17", {}, "Data Read OK"},
        {"other interface", 29, {2, 1, 1, 1}, 0, "Unknown Interface", {}, "Data Read OK"},
        {"solenoid on", 31, {1, 0, 0, 0}, 0, "ENABLED", {}, "Data Read OK"},
        {"OPF alarm off", 32, {0, 0, 0, 0}, 0, "DISABLED", {}, "Data Read OK"},
        {"humidity monitor, any nonzero byte", 35, {0, 1, 0, 0}, 0, "ENABLED", {}, "Data Read OK"},
        {"safety delay", 14, {0xB8, 0x0B, 0, 0}, 0, "3000", {}, "Data Read OK"},
        {"negative value", 0, {0xFE, 0xFF, 0xFF, 0xFF}, 0, "-2", {}, "Data Read OK"},
        {"refused", 14, {0xB8, 0x0B, 0, 0}, 1, "???", {}, "Insufficient access level"},
        {"out of range", 99, {}, 2, "???", {}, "Parameter out of range"},
        {"feature", 33, {}, 3, "???", {}, "Feature not enabled"},
        {"unreadable", 18, {}, 4, "???", {}, "Parameter could not be read"},
        {"status 5", 14, {}, 5, "???", {}, "Unknown response from laser!"},
        {"status 6", 14, {}, 6, "???", {}, "Unknown response from laser!"},
        {"status 200", 14, {}, 200, "???", {}, "Unknown response from laser!"},
    };
    for (const Case& c : cases) {
        // Labels every failure in this iteration with the case's description.
        SCOPED_TRACE(c.what);
        SettingsFixture f;
        f.answerGet(c.index, c.value, c.statusByte);
        EXPECT_EQ(f.sup("SuperGetSettingValuePanel1"), c.panel1);
        // The large panel mirrors panel 1 for every kind of setting.
        EXPECT_EQ(f.sup("SuperGetSettingValuePanelLarge"), c.panel1);
        EXPECT_EQ(f.sup("SuperGetSettingStatusPanel"), c.statusText);
        // Runs only for the address-style cases, because an empty {} for panels2to4 leaves its
        // first pointer null.
        for (int i = 0; i < 3 && c.panels2to4[0] != nullptr; ++i) {
            EXPECT_EQ(f.sup("SuperGetSettingValuePanel" + std::to_string(i + 2)),
                      c.panels2to4[static_cast<std::size_t>(i)]);
        }
        // With displayTarget left as the fixture sets it, answers go to the supervisor window
        // only.
        EXPECT_EQ(f.eng("GetSettingValuePanel"), "") << "the other window is left alone";
    }
}

// The status and ENABLED texts come from the message table for the language in the settings
// block's CurrentLanguage. They are checked against lookupMessage rather than against literal
// strings.
TEST(ConfigSettings, StatusTextsFollowTheLanguage) {
    SettingsFixture f;
    f.settings.setI32(state::SettingsBlock::CurrentLanguage, state::kChinese);
    f.answerGet(14, {0xB8, 0x0B, 0, 0}, 0);
    EXPECT_EQ(f.sup("SuperGetSettingStatusPanel"),
              state::lookupMessage(state::msg::DataReadOk, state::kChinese));
    f.answerGet(31, {1, 0, 0, 0}, 0);
    EXPECT_EQ(f.sup("SuperGetSettingValuePanel1"),
              state::lookupMessage(state::msg::Enabled, state::kChinese));
}

// Index 26 is the MAC address. The supervisor shows a fixed three-byte prefix and then value[0..2]
// in hex joined by dashes. It also sets macAddressRead and keeps the three bytes in macTail.
// macAddressAssigned is false only for FF FF FF, so all zeros still counts as programmed. On the
// engineering target the number goes to the engineering panel instead: FF FF FF 00 reads 16777215,
// and the MAC flags and supervisor panel stay as they were.
TEST(ConfigSettings, MacAddressIsReadOnlyOnTheSupervisorTarget) {
    struct Case {
        SettingTarget target;
        std::array<std::uint8_t, 4> value;
        const char* shown;
        bool read;
        bool programmed;
    };
    const auto S = SettingTarget::Supervisor;
    const Case cases[] = {
        {S, {0xFF, 0x12, 0x34, 0}, "0A-5D-E3-FF-12-34", true, true},
        {S, {0xFF, 0xFF, 0xFF, 0}, "0A-5D-E3-FF-FF-FF", true, false},
        {S, {0x00, 0x00, 0x00, 0}, "0A-5D-E3-00-00-00", true, true},
        {SettingTarget::Engineering, {0xFF, 0xFF, 0xFF, 0}, "", false, false},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        // Start from the other state, so that the answer has to change it.
        f.inputs.macAddressAssigned = c.target == S ? !c.programmed : true;
        f.config.displayTarget = c.target;
        f.answerGet(26, c.value, 0);
        EXPECT_EQ(f.sup("SuperGetSettingValuePanel1"), c.shown);
        EXPECT_EQ(f.inputs.macAddressRead, c.read) << c.shown;
        if (c.target == SettingTarget::Supervisor) {
            EXPECT_EQ(f.inputs.macAddressAssigned, c.programmed) << c.shown;
            EXPECT_EQ(f.config.macTail,
                      (std::array<std::uint8_t, 3>{c.value[0], c.value[1], c.value[2]}));
        } else {
            EXPECT_TRUE(f.inputs.macAddressAssigned) << "engineering reads leave the MAC alone";
            EXPECT_EQ(f.eng("GetSettingValuePanel"), "16777215");
        }
    }
}

// Index 27 copies the four value bytes into the settings block at GetSettingBytes in the order
// received. value[0], 10, goes first, at at. Panel 4 shows value[3] and panel 1 shows value[0], as
// for the other addresses.
TEST(ConfigSettings, CurrentAddressIsKeptInTheSettingsBlockLastOctetFirst) {
    SettingsFixture f;
    f.answerGet(27, {10, 1, 168, 192}, 0);
    const auto at = state::SettingsBlock::GetSettingBytes;
    EXPECT_EQ((Bytes{f.settings.u8(at), f.settings.u8(at + 1), f.settings.u8(at + 2),
                     f.settings.u8(at + 3)}),
              (Bytes{10, 1, 168, 192}));
    EXPECT_EQ(f.sup("SuperGetSettingValuePanel4"), "192");
    EXPECT_EQ(f.sup("SuperGetSettingValuePanel1"), "10");
}

// Index 30 carries a 12-bit mask in the two low value bytes, and bit n ticks boxes[n] in both the
// GetRal and SetRal rows. 0x905 sets bits 0, 2, 8 and 11: EmitAllowOn, DelayAllowOn, EmitAutoOff
// and OtherAutoOff. 0 clears every box, including the SetRal box pressed beforehand.
TEST(ConfigSettings, PilotLaserBitsTickBothRowsOfCheckBoxes) {
    const char* const boxes[12] = {
        "EmitAllowOnCheckBox",  "IdleAllowOnCheckBox",  "DelayAllowOnCheckBox",
        "OtherAllowOnCheckBox", "EmitAutoOnCheckBox",   "IdleAutoOnCheckBox",
        "DelayAutoOnCheckBox",  "OtherAutoOnCheckBox",  "EmitAutoOffCheckBox",
        "IdleAutoOffCheckBox",  "DelayAutoOffCheckBox", "OtherAutoOffCheckBox"};
    for (const std::uint32_t bits : {0x905U, 0x0F2U, 0U}) {
        SettingsFixture f;
        f.windows.supervisor["SetRalIdleAllowOnCheckBox"].down = true; // overwritten by the read
        // The mask's low byte goes first in the value and the high byte second, matching the
        // low-byte-first order of every setting value.
        f.answerGet(
            30, {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), 0, 0}, 0);
        for (std::size_t bit = 0; bit < 12; ++bit) {
            const bool ticked = ((bits >> bit) & 1U) != 0;
            EXPECT_EQ(f.windows.supervisor[std::string("GetRal") + boxes[bit]].down, ticked)
                << bits << " bit " << bit;
            EXPECT_EQ(f.windows.supervisor[std::string("SetRal") + boxes[bit]].down, ticked)
                << bits << " bit " << bit;
        }
    }
}

// For index 35 the humidity flag follows the value bytes on every answer, whatever the status or
// display target. A refused answer (status 1) with only byte 3 set still turns it on.
TEST(ConfigSettings, HumidityMonitorFollowsEveryAnswerForIndex35) {
    struct Case {
        std::uint8_t status;
        std::array<std::uint8_t, 4> value;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {4, {1, 0, 0, 0}, false, true}, // a refused read still switches it on
        {0, {0, 0, 0, 0}, true, false},
        {1, {0, 0, 0, 1}, false, true},
        {0, {1, 0, 0, 0}, false, true},
    };
    for (const SettingTarget target : {SettingTarget::Supervisor, SettingTarget::Engineering}) {
        for (const Case& c : cases) {
            SettingsFixture f;
            f.config.displayTarget = target;
            f.inputs.humidityMonitorEnabled = c.before;
            f.answerGet(35, c.value, c.status);
            EXPECT_EQ(f.inputs.humidityMonitorEnabled, c.after) << int{c.status};
        }
    }
    // Answering index 34 twice, once with the flag left as it is and once with it set to true,
    // shows that other indexes neither set nor clear it.
    SettingsFixture f;
    f.answerGet(34, {0, 0, 0, 0}, 0);
    f.inputs.humidityMonitorEnabled = true;
    f.answerGet(34, {0, 0, 0, 0}, 0);
    EXPECT_TRUE(f.inputs.humidityMonitorEnabled) << "only index 35 drives it";
}

TEST(ConfigSettings, OnlySuccessfulAnswersBelow100AreStored) {
    SettingsFixture f;
    f.config.displayTarget = SettingTarget::Engineering;
    f.answerGet(150, {7, 0, 0, 0}, 0);
    EXPECT_EQ(f.eng("GetSettingValuePanel"), "7") << "shown";
    EXPECT_EQ(f.eng("I2CandSetStatusPanel"), "Data Read OK");
    // ASSERT stops at the first nonzero element rather than reporting every one.
    for (const std::int32_t v : f.config.values) {
        ASSERT_EQ(v, 0) << "not stored";
    }
    f.answerGet(99, {9, 0, 0, 0}, 0);
    // 100 is answered right after 99 so that the boundary sits between two consecutive indexes.
    f.answerGet(100, {8, 0, 0, 0}, 0);
    EXPECT_EQ(f.config.values[99], 9);
    f.answerGet(14, {0xB8, 0x0B, 0, 0}, 0);
    f.answerGet(14, {0x01, 0x00, 0, 0}, 1);
    EXPECT_EQ(f.config.values[14], 3000) << "a refusal keeps the previous value";
    EXPECT_EQ(f.eng("GetSettingValuePanel"), "???");
    EXPECT_EQ(f.eng("I2CandSetStatusPanel"), "Insufficient access level");
    EXPECT_EQ(f.sup("SuperGetSettingValuePanel1"), "") << "the supervisor window is left alone";
}

// A SetSetting answer's text goes to both windows' status panels. setSettingAccepted is true only
// for status 0, and setSettingAnswered runs once per answer. Status 6 reads "Use serial port to
// set this" only over Ethernet with firmware exactly 64. Firmware 63 or 65, or a serial or USB
// port, gives the generic write failure. Statuses from 7 up give the unknown-response text.
TEST(ConfigSettings, SetSettingAnswerTexts) {
    struct Case {
        std::uint8_t status;
        std::int32_t portType;
        int firmware;
        const char* text;
    };
    const Case cases[] = {
        {0, link::kPortSerial, 66, "Setting Modified OK"},
        {1, link::kPortSerial, 66, "Insufficient access level"},
        {2, link::kPortSerial, 66, "Parameter out of range"},
        {3, link::kPortSerial, 66, "Requested value too large"},
        {4, link::kPortSerial, 66, "Requested value too small"},
        {5, link::kPortSerial, 66, "Feature not enabled"},
        {6, link::kPortSerial, 64, "Parameter could not be written"},
        {6, link::kPortUsbBox, 64, "Parameter could not be written"},
        {6, link::kPortEthernet, 64, "Use serial port to set this"},
        {6, link::kPortEthernet, 65, "Parameter could not be written"},
        {6, link::kPortEthernet, 63, "Parameter could not be written"},
        {7, link::kPortEthernet, 64, "Unknown response from laser!"},
        {255, link::kPortSerial, 66, "Unknown response from laser!"},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        f.settings.setI32(state::SettingsBlock::PortType, c.portType);
        f.inputs.firmwareVersion = c.firmware;
        int answered = 0;
        // Counts callback calls, so a missing or doubled notification fails the final check.
        f.config.setSettingAnswered = [&answered] { ++answered; };
        f.respond(Command::SetSetting, {c.status});
        EXPECT_EQ(f.sup("SuperSetSettingStatusPanel"), c.text) << int{c.status};
        EXPECT_EQ(f.eng("I2CandSetStatusPanel"), c.text) << int{c.status};
        EXPECT_EQ(f.config.setSettingAccepted, c.status == 0) << int{c.status};
        EXPECT_EQ(answered, 1);
    }
}

// A batch write's own answer marks its position, and only that: the user's answer is shown and
// is what the MAC address tool waits for.
TEST(ConfigSettings, OnlyABatchsOwnSetSettingAnswerMarksItsPosition) {
    SettingsFixture f;
    // The batch is writing position 5, so only writeOk[5] should follow its answers.
    f.config.batchPosition = 5;
    // poll.step moves the queued Sequence write onto the wire, so the SetSetting answer that
    // follows belongs to it and not to the user.
    const auto batchWrite = [&f](std::uint8_t status) {
        f.config.setSetting(5, 1, link::Requester::Sequence);
        f.poll.step(f.later());
        f.respond(Command::SetSetting, {status});
    };
    // A successful batch answer marks writeOk[5] only. It leaves setSettingAccepted false and the
    // supervisor status panel empty.
    batchWrite(0);
    EXPECT_TRUE(f.config.writeOk[5]);
    EXPECT_FALSE(f.config.writeOk[0]);
    EXPECT_FALSE(f.config.setSettingAccepted);
    EXPECT_EQ(f.sup("SuperSetSettingStatusPanel"), "") << "the panels are the user's";
    batchWrite(3);
    EXPECT_FALSE(f.config.writeOk[5]) << "a refusal clears the mark";

    // A write without a requester argument is the user's. Its success sets setSettingAccepted and
    // the panel text and does not touch the batch's mark.
    f.config.setSetting(9, 1);
    f.poll.step(f.later());
    f.respond(Command::SetSetting, {0});
    EXPECT_FALSE(f.config.writeOk[5]) << "the user's success is not the batch's";
    EXPECT_TRUE(f.config.setSettingAccepted);
    EXPECT_EQ(f.sup("SuperSetSettingStatusPanel"), "Setting Modified OK");
}

} // namespace
} // namespace flc::service
