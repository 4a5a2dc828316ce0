/*
 * Drives the system-information and performance-options services through the shared service
 * fixture. Canned answers go in with respond, and the texts they leave in each window's controls
 * are checked. Button handlers are checked by the frame they queue, read back with nextSent. Each
 * case builds a fresh fixture so no answer carries into the next one. The fixture registers both
 * services' decoders with the engine and then creates their windows.
 */
#include "service/SystemInfo.h"
#include "ServiceFixture.h"
#include "service/PerformanceOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using Bytes = std::vector<std::uint8_t>;
// Degree sign in UTF-8 followed by C, split into two literals so the hex escape cannot swallow the
// letter C, which is itself a hex digit.
const std::string kDegC = "\xC2\xB0"
                          "C";

// Builds both services on the fixture's shared windows, inputs and settings; w and p alias the two
// windows whose controls the tests read.
struct InfoFixture : test::ServiceFixture {
    SystemInfo info{windows, inputs};
    PerformanceOptions perf{windows, settings, poll};
    state::WindowState& w = windows.systemInfo;
    state::WindowState& p = windows.performance;
    InfoFixture() {
        info.registerDecoders(engine);
        perf.registerDecoders(engine);
        info.create();
        perf.create();
    }
};

TEST(SystemInfo, ClockCountersAreBigEndianHoursMinutesSeconds) {
    struct Case {
        Bytes counter;
        const char* text;
    };
    // The counter is a big-endian count of seconds: 0x00015180 is 86400, shown as 24 hours;
    // 0xFFFFFFFF is 4294967295 seconds, 1193046:28:15, so the hour field is padded to five digits
    // and widens past them.
    const Case cases[] = {
        {{0x00, 0x01, 0x51, 0x80}, "00024:00:00"},   {{0x00, 0x00, 0x0E, 0x0F}, "00000:59:59"},
        {{0x00, 0x00, 0x00, 0x3B}, "00000:00:59"},   {{0x01, 0x00, 0x00, 0x00}, "04660:20:16"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "1193046:28:15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InfoFixture f;
        Bytes payload = c.counter;
        // The emission counter follows the total one; 0x3D is 61 seconds, shown as 00000:01:01 in
        // every case.
        payload.insert(payload.end(), {0x00, 0x00, 0x00, 0x3D});
        f.respond(Command::GetClock, payload);
        EXPECT_EQ(f.w["GetTimesTotalPanel"].text, c.text);
        EXPECT_EQ(f.w["GetTimesEmitPanel"].text, "00000:01:01");
    }
}

TEST(SystemInfo, HumidityAndDewPointTexts) {
    struct Case {
        Bytes payload;
        const char* control;
        std::string text;
    };
    // Payload reads as selector, status, scale code and a little-endian value: code 1 is tenths
    // (0x01C8 = 456, 45.6, rounded to 46%), 2 hundredths (0x04D2 = 1234, shown to one decimal), 0
    // and unknown codes raw, 4 ten-thousandths (0x2710 = 10000, 1.0), 3 thousandths (0xFFFF =
    // 65535, 65.535 rounds to 66%).
    const Case cases[] = {
        {{0, 0, 1, 0xC8, 0x01}, "EsmRhLabel", "46%"}, // 45.6 rounds
        {{2, 0, 2, 0xD2, 0x04}, "EsmDewpointLabel", "12.3" + kDegC},
        {{3, 0, 0, 40, 0}, "OsmRhLabel", "40%"},
        {{5, 0, 4, 0x10, 0x27}, "OsmDewpointLabel", "1.0" + kDegC},
        {{5, 0, 9, 7, 0}, "OsmDewpointLabel", "7.0" + kDegC}, // unknown code: raw as it is
        {{0, 0, 3, 0xFF, 0xFF}, "EsmRhLabel", "66%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control + (" " + c.text));
        InfoFixture f;
        f.respond(Command::GetHumidity, c.payload);
        EXPECT_EQ(f.w[c.control].text, c.text);
    }
}

TEST(SystemInfo, HumidityStatusesSwitchMonitoringAndTheOpticalSensorOff) {
    InfoFixture f;
    f.inputs.humidityMonitorEnabled = true;
    // Status 2 on the optical reading clears opticalHumidityPresent but leaves monitoring on, and
    // the value 100 at code 1 still shows as 10%.
    f.respond(Command::GetHumidity, {3, 2, 1, 100, 0});
    EXPECT_FALSE(f.inputs.opticalHumidityPresent);
    EXPECT_TRUE(f.inputs.humidityMonitorEnabled);
    EXPECT_EQ(f.w["OsmRhLabel"].text, "10%"); // shown whatever the status

    // Status 1 turns monitoring off and blanks the ESM label.
    f.respond(Command::GetHumidity, {1, 1, 0, 0, 0});
    EXPECT_FALSE(f.inputs.humidityMonitorEnabled);
    EXPECT_EQ(f.w["EsmRhLabel"].text, "");
}

TEST(SystemInfo, NetworkInfoTextEndsAtZeroOrAfterItsField) {
    InfoFixture f;
    // The text field starts at offset 2; with no zero byte the text is cut at 245 characters, so
    // the last two of the 249 bytes lie outside the field.
    Bytes payload(249, 'x');
    payload[0] = payload[1] = 7;
    f.respond(Command::GetNetworkInfo, payload);
    EXPECT_EQ(f.w["FirmwareVersionMemo"].items, std::vector<std::string>{std::string(245, 'x')});

    payload[2] = 'V';
    payload[3] = '1';
    // A zero byte ends the text early, so only V1 remains.
    payload[4] = 0;
    f.respond(Command::GetNetworkInfo, payload);
    EXPECT_EQ(f.w["FirmwareVersionMemo"].items, std::vector<std::string>{"V1"});

    // The memo stays hidden until the version label is hovered and hides again when the pointer
    // moves to the background.
    EXPECT_FALSE(f.w["FirmwareVersionMemo"].visible);
    f.info.nxpVersionHovered();
    EXPECT_TRUE(f.w["FirmwareVersionMemo"].visible);
    f.info.backgroundHovered();
    EXPECT_FALSE(f.w["FirmwareVersionMemo"].visible);
}

TEST(PerformanceOptions, SetStoresTheTruncatedSinglePrecisionBiasAndSendsIt) {
    struct Case {
        const char* typed;
        std::uint16_t stored;
        const char* shown;
    };
    // The typed text is parsed in single precision and truncated to tenths: 0.7f is slightly below
    // 0.7, so times 10 it truncates to 6 and shows as 0.6; 3.14159 gives 31, shown as 3.1.
    const Case cases[] = {{"0.7", 6, "0.6"}, {"12.5", 125, "12.5"}, {"3.14159", 31, "3.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        InfoFixture f;
        f.perf.biasEditText(c.typed);
        f.perf.setBiasClicked();
        EXPECT_EQ(f.settings.u16(state::SettingsBlock::PseBias), c.stored);
        EXPECT_EQ(f.p["SetBiasEdit"].text, c.shown);
        EXPECT_EQ(f.p["ControlStatusPanel"].text, "Tx");
        const auto s = f.nextSent();
        EXPECT_EQ(s.code, link::code(Command::PseBias));
        // A set frame carries action 0 and then the stored tenths little-endian; the status panel
        // shows Tx while the request is out.
        EXPECT_EQ(s.payload, (Bytes{0, static_cast<std::uint8_t>(c.stored),
                                    static_cast<std::uint8_t>(c.stored >> 8)}));
    }
}

TEST(PerformanceOptions, TheKeypadOpensOnlyInTouchScreenModeRightOfTheEdit) {
    InfoFixture f;
    f.settings.setU8(state::SettingsBlock::TouchScreenMode, 0);
    EXPECT_FALSE(f.perf.biasEditClicked());
    f.settings.setU8(state::SettingsBlock::TouchScreenMode, 1);
    EXPECT_TRUE(f.perf.biasEditClicked());
    f.p.left = 100;
    f.p.top = 50;
    // The keypad's left is the window's left plus the three horizontal offsets, and its top is the
    // window's top plus the two vertical ones: 100+8+36+60 and 50+8+23.
    const auto place = f.perf.keypadPlace(8, 8, 36, 60, 23);
    EXPECT_EQ(place.left, 100 + 8 + 36 + 60);
    EXPECT_EQ(place.top, 50 + 8 + 23);
}

TEST(PerformanceOptions, GetAndXprRequests) {
    InfoFixture f;
    f.settings.setU16(state::SettingsBlock::PseBias, 0x0123);
    f.perf.getBiasClicked();
    auto s = f.nextSent();
    EXPECT_EQ(s.code, link::code(Command::PseBias));
    // Get uses action 1 and still sends the stored bias, 0x0123 as 0x23, 0x01.
    EXPECT_EQ(s.payload, (Bytes{1, 0x23, 0x01}));
    f.respond(Command::PseBias, {0, 0x10, 0x00}); // the answer's bias is shown, not stored
    EXPECT_EQ(f.settings.u16(state::SettingsBlock::PseBias), 0x0123);

    // The XPR buttons send SetHspMode with one byte, 1 to enable and 0 to disable.
    f.perf.enableXprClicked();
    s = f.nextSent();
    EXPECT_EQ(s.code, link::code(Command::SetHspMode));
    EXPECT_EQ(s.payload, Bytes{1});
    f.perf.disableXprClicked();
    EXPECT_EQ(f.nextSent().payload, Bytes{0});
}

TEST(PerformanceOptions, AnswerTexts) {
    struct Case {
        Command command;
        Bytes payload;
        const char* text;
    };
    // The first byte picks the text. Values are tenths, so 55 reads 5.5 and 0x03E8 = 1000 reads
    // 100.0. Codes 5 and 8 leave the earlier Tx in place, and an unlisted code reports an unknown
    // response.
    const Case cases[] = {
        {Command::PseBias, {0, 55, 0}, "PSE level read as 5.5"},
        {Command::PseBias, {1, 0, 0}, "Action request not recognised"},
        {Command::PseBias, {2, 0, 0}, "PSE level requested too big!"},
        {Command::PseBias, {3, 0xE8, 0x03}, "PSE manually set to 100.0"},
        {Command::PseBias, {6, 0, 0}, "PSE mode not enabled"},
        {Command::PseBias, {5, 0, 0}, "Tx"},
        {Command::PseBias, {8, 0, 0}, "Tx"},
        {Command::PseBias, {9, 0, 0}, "Unknown response from laser!"},
        {Command::SetHspMode, {0}, "XPR Mode Disabled"},
        {Command::SetHspMode, {1}, "XPR Mode Enabled"},
        {Command::SetHspMode, {2}, "PLC port is being used"},
        {Command::SetHspMode, {3}, "XPR Functionality Not Enabled"},
        {Command::SetHspMode, {4}, "Action request not recognised"},
        {Command::SetHspMode, {5}, "Unknown response from laser!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InfoFixture f;
        f.p["ControlStatusPanel"].text = "Tx";
        Bytes payload = c.payload;
        // Pads each payload to its command's fixed length: three bytes for PseBias and one for
        // SetHspMode.
        payload.resize(link::code(c.command) == link::code(Command::PseBias) ? 3 : 1);
        f.respond(c.command, payload);
        EXPECT_EQ(f.p["ControlStatusPanel"].text, c.text);
    }
}

} // namespace
} // namespace flc::service
