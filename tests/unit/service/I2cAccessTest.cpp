/*
 * Checks the engineering window's I2C read and write rows. It covers how typed device and address
 * texts become I2cRead and I2cWrite payloads, which values are clamped and written back, which
 * edits each write device shows, and the text shown for each answer status. Each case builds a
 * fresh ServiceWindowsFixture, drives engineering.i2c and the edits, and then reads the captured
 * frame or the status panel.
 */
#include "ServiceWindowsFixture.h"

#include "state/MessageTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using state::SettingsBlock;
using test::ServiceWindowsFixture;

TEST(I2cAccessTest, AnswerTexts) {
    struct ReadCase {
        std::vector<std::uint8_t> payload;
        const char* text;
    };
    // A read answer carries device, address, value and a status byte; status 0 shows the first
    // three, with address 0x34 as 52, statuses 1 to 3 name the failure, and 4 or more show
    // "Unknown".
    const ReadCase reads[] = {
        {{1, 0x34, 200, 0, 0, 0}, "Dev=1 Add=52 Read=200"},
        {{0, 5, 7, 1, 0, 0}, "Device not fitted"},
        {{0, 5, 7, 2, 0, 0}, "Bus Error"},
        {{9, 5, 7, 3, 0, 0}, "Device No Invalid"},
        {{0, 5, 7, 4, 0, 0}, "Unknown"},
        {{0, 5, 7, 5, 0, 0}, "Unknown"},
        {{0, 5, 7, 200, 0, 0}, "Unknown"},
    };
    for (const auto& c : reads) {
        ServiceWindowsFixture f;
        f.respond(Command::I2cRead, c.payload);
        EXPECT_EQ(f.eng["I2CandSetStatusPanel"].text, c.text);
    }
    const char* const writes[] = {"Written OK",
                                  "Device not fitted",
                                  "Bus Error",
                                  "Device No Invalid",
                                  "Access level Insufficient",
                                  "Write Validation Failed!",
                                  "Unknown",
                                  "Unknown"};
    // Statuses 0 to 5 each have a text; 6 and the 255 sent in place of 7 both show "Unknown".
    for (std::uint8_t status = 0; status < std::size(writes); ++status) {
        ServiceWindowsFixture f;
        f.respond(Command::I2cWrite, {status == 7 ? std::uint8_t{255} : status});
        EXPECT_EQ(f.eng["I2CandSetStatusPanel"].text, writes[status]) << int(status);
    }
}

TEST(I2cAccessTest, GetSendsDeviceAndLittleEndianAddress) {
    struct Case {
        int device;
        const char* address;
        std::vector<std::uint8_t> sent;
    };
    // The payload is the device byte and then the address lowest byte first, so "300" is 0x012C,
    // sent as 0x2C, 0x01, and "1234" is 0x04D2.
    const Case cases[] = {
        {0, "0x1F", {0, 31, 0}},    {1, "300", {1, 0x2C, 0x01}},
        {1, "010", {1, 8, 0}},      // leading zero: octal
        {1, "12345", {1, 0xD2, 4}}, // only the first four characters: 1234
        {0, " 7", {0, 7, 0}},
    };
    for (const auto& c : cases) {
        ServiceWindowsFixture f;
        f.engineering.i2c.getListChanged(c.device);
        f.engineering.editText("I2CGetAddressEdit", c.address);
        f.engineering.i2c.getClicked();
        EXPECT_EQ(f.eng["I2CandSetStatusPanel"].text, "------");
        const auto sent = f.nextSent();
        EXPECT_EQ(sent.code, link::code(Command::I2cRead)) << c.address;
        EXPECT_EQ(sent.payload, c.sent) << c.address;
    }
}

TEST(I2cAccessTest, SetClampsAndWritesTheClampedValuesBack) {
    struct Case {
        int device;
        const char* address;
        const char* value;
        std::vector<std::uint8_t> sent;
        const char* addressShown; ///< nullptr: the edits keep what was typed
        const char* valueShown;
    };
    // Device 0 clamps the address to 0 to 127 and the value to 0 to 255 and writes both back to
    // the edits; device 1 sends 9999 unclamped as 0x0F, 0x27.
    const Case cases[] = {
        {0, "200", "300", {0, 127, 0, 255}, "127", "255"},
        {0, "100", "-5", {0, 100, 0, 0}, "100", "0"},
        {0, "-3", "9", {0, 0, 0, 9}, "0", "9"},
        {1, "9999", "18", {1, 0x0F, 0x27, 18}, nullptr, nullptr},
        {2, "200", "0x80", {2, 200, 0, 0x80}, nullptr, nullptr}, // only the memories clamp
        {3, "0", "0", {3, 0, 0, 0}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ServiceWindowsFixture f;
        f.engineering.i2c.setListChanged(c.device);
        f.engineering.editText("I2CSetAddressEdit", c.address);
        f.engineering.editText("I2CSetValueEdit", c.value);
        f.engineering.i2c.setClicked();
        const auto sent = f.nextSent();
        EXPECT_EQ(sent.code, link::code(Command::I2cWrite));
        EXPECT_EQ(sent.payload, c.sent) << c.device << " " << c.address << " " << c.value;
        EXPECT_EQ(f.eng["I2CSetAddressEdit"].text, c.addressShown ? c.addressShown : c.address);
        EXPECT_EQ(f.eng["I2CSetValueEdit"].text, c.valueShown ? c.valueShown : c.value);
    }
}

TEST(I2cAccessTest, ATypedTextThatIsNoNumberIsNotSent) {
    ServiceWindowsFixture f;
    f.engineering.editText("I2CGetAddressEdit", "abc");
    f.engineering.i2c.getClicked();
    // pendingCommand staying 0 shows that nothing was sent.
    EXPECT_EQ(f.link.pendingCommand, 0);
    EXPECT_EQ(f.eng["I2CandSetStatusPanel"].text,
              state::lookupAddedMessage(state::addedMsg::EntryNotANumber, 0));

    // A "Fix" device hides both edits: their old texts do not stop it.
    f.engineering.i2c.setListChanged(5);
    f.engineering.editText("I2CSetAddressEdit", "x");
    f.engineering.editText("I2CSetValueEdit", "");
    f.engineering.i2c.setClicked();
    // Device 5 hides both edits, so the stale "x" and the empty value are ignored and zeros go
    // out.
    EXPECT_EQ(f.nextSent().payload, (std::vector<std::uint8_t>{5, 0, 0, 0}));
    // Device 4 shows the value edit again, so its empty text blocks the send.
    f.engineering.i2c.setListChanged(4);
    f.engineering.i2c.setClicked();
    EXPECT_EQ(f.link.pendingCommand, 0) << "the value edit is shown for an adjuster";
}

TEST(I2cAccessTest, WriteDeviceShowsTheEditsItTakesAndIsRemembered) {
    // Address for the memories only; a value for everything but the "Fix" entries.
    const bool address[] = {true, true, false, false, false, false, false, false, false, false};
    // Indexed by device 0 to 9: addresses for 0 and 1 only, values for 0, 1, 2, 4, 6 and 8.
    const bool value[] = {true, true, true, false, true, false, true, false, true, false};
    for (int device = 0; device < 10; ++device) {
        ServiceWindowsFixture f;
        f.engineering.i2c.setListChanged(device);
        EXPECT_EQ(f.eng["I2CSetAddressEdit"].visible, address[device]) << device;
        EXPECT_EQ(f.eng["I2CSetValueEdit"].visible, value[device]) << device;
        EXPECT_EQ(f.settings.i32(SettingsBlock::EngI2cSetIndex), device);
    }
    ServiceWindowsFixture f;
    f.settings.setI32(SettingsBlock::EngI2cSetIndex, 7);
    f.settings.setI32(SettingsBlock::EngI2cGetIndex, 1);
    // startUp restores both stored indexes, and device 7 brings back its hidden value edit.
    f.engineering.startUp();
    EXPECT_EQ(f.eng["I2CSetComboBox"].selection, 7);
    EXPECT_EQ(f.eng["I2CGetComboBox"].selection, 1);
    EXPECT_FALSE(f.eng["I2CSetValueEdit"].visible);
    f.settings.setI32(SettingsBlock::EngI2cSetIndex, 10); // not a device: the first one
    f.engineering.startUp();
    // 10 is past the ten devices 0 to 9, so startUp selects the first.
    EXPECT_EQ(f.eng["I2CSetComboBox"].selection, 0);
    EXPECT_EQ(f.eng["I2CSetComboBox"].items.size(), 10U);
    EXPECT_EQ(f.eng["I2CGetComboBox"].items.at(1), "NV RAM - Processor board");
}

} // namespace
} // namespace flc::service
