/*
 * Drives the remote IP window over a Discovery built on fake UDP and card sources. Typed text
 * reaches the settings block on key-up, and each edit's text is then rewritten from the stored
 * value. Set sends one datagram through Discovery. Octet 0 belongs to the address's first edit,
 * octet 4 to the mask's first edit and octet 11 to the gateway's last edit.
 */
#include "net/RemoteIp.h"
#include "DiscoveryFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::net {
namespace {

using state::SettingsBlock;

struct RemoteIpFixture : ::testing::Test {
    state::Windows windows;
    SettingsBlock settings;
    test::FakeUdp udp;
    test::FakeCards cards;
    InlineRunner runner;
    Discovery discovery{windows, settings, udp, cards, runner, {}};
    RemoteIp remote{windows, settings, discovery};
    state::WindowState& w = windows.remoteIp;

    RemoteIpFixture() {
        remote.create(1920, 1080);
        remote.formActivate();
    }
    std::uint8_t octet(std::size_t i) { return settings.u8(SettingsBlock::RemoteIpOctets + i); }
};

TEST_F(RemoteIpFixture, TypedOctetsAreStoredAsTheirLowEightBitsAndShownAgain) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Before each row the octet holds 7.
    const Case cases[] = {
        {"256", "0"},     {"0x1F", "31"}, {"010", "8"}, {"300", "44"}, {"-1", "255"},
        {"12345", "210"}, // only "1234" is read
        {" 42", "42"},    {"9z", "9"},    {"", "7"},    {"abc", "7"},  {"0x", "0"},
    };
    // Only every fifth octet edit is tried, each with every case.
    for (std::size_t edit = 0; edit < RemoteIp::kOctetEdits.size(); edit += 5) {
        // 0x reads as hex and a leading 0 as octal, so 010 is 8. A leading space is skipped,
        // reading stops at the first other character, and the low eight bits are kept: 300 gives
        // 44 and -1 gives 255. 1234 = 4 × 256 + 210. Text with no digits leaves 7, while '0x'
        // reads its 0.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(RemoteIp::kOctetEdits[edit]) + " <- '" + c.typed + "'");
            settings.setU8(SettingsBlock::RemoteIpOctets + edit, 7);
            // Activation shows 7 before typing, so a case that keeps the octet shows 7.
            remote.formActivate();
            remote.editKeyUp(RemoteIp::kOctetEdits[edit], c.typed);
            EXPECT_EQ(w[RemoteIp::kOctetEdits[edit]].text, c.shown);
            EXPECT_EQ(std::to_string(octet(edit)), c.shown);
        }
    }
}

TEST_F(RemoteIpFixture, SerialNumberReadsSevenDecimalCharacters) {
    struct Case {
        const char* typed;
        std::int32_t stored;
    };
    // Up to seven characters are read as decimal, so 0123 is 123 with no octal meaning and
    // 123456789 keeps 1234567. A sign is read, and text without digits keeps 555.
    const Case cases[] = {
        {"123456", 123456}, {"123456789", 1234567}, {"0123", 123}, {"abc", 555},
        {"", 555},          {"-12", -12},
    };
    for (const Case& c : cases) {
        settings.setI32(SettingsBlock::RemoteIpSerial, 555);
        remote.editKeyUp("SerialNoEdit", c.typed);
        EXPECT_EQ(settings.i32(SettingsBlock::RemoteIpSerial), c.stored) << c.typed;
        // The edit is rewritten from the stored value, so ignored text is replaced by 555.
        EXPECT_EQ(w["SerialNoEdit"].text, std::to_string(c.stored)) << c.typed;
    }
}

TEST_F(RemoteIpFixture, KeyUpReadsEveryControlIncludingTheAddressingMode) {
    remote.dhcpClicked();
    EXPECT_EQ(settings.u8(SettingsBlock::RemoteIpDhcp), 0); // a click alone stores nothing
    w["StaticIpGatewayEditD"].text = "254";                 // typed, its key-up not seen yet
    // One key-up stores every control: the pressed DHCP button as 1, octet 0 from this edit and
    // octet 11 from the gateway's last edit.
    remote.editKeyUp("StaticIpEditA", "192");
    EXPECT_EQ(settings.u8(SettingsBlock::RemoteIpDhcp), 1);
    EXPECT_EQ(octet(0), 192);
    EXPECT_EQ(octet(11), 254);
    EXPECT_TRUE(w["DhcpSpeedButton"].down);
    EXPECT_FALSE(w["StaticSpeedButton"].down);
}

TEST_F(RemoteIpFixture, SetBroadcastsCodeSixThroughDiscoveryKeepingItsLines) {
    windows.gridSelect["DebugMemo"].items = {"earlier line"};
    const char* typed[12] = {"192", "168", "1",   "50",  "255", "255",
                             "255", "0",   "192", "168", "1",   "1"};
    for (std::size_t i = 0; i < 12; ++i) {
        w[RemoteIp::kOctetEdits[i]].text = typed[i];
    }
    w["SerialNoEdit"].text = "1234";
    remote.dhcpClicked();
    remote.setClicked();
    ASSERT_EQ(udp.sent.size(), 1U);
    // 0x1B comes first, then code 6, the DHCP flag, the twelve octets and the serial as seven
    // bytes of text padded with zeros. Byte 22 is the low byte of the sum of the first 22 bytes.
    const std::vector<std::uint8_t> expected = {0x1B, 6,   1, 192, 168, 1,   50,  255, 255, 255, 0,
                                                192,  168, 1, 1,   '1', '2', '3', '4', 0,   0,   0};
    const auto& sent = udp.sent[0].bytes;
    ASSERT_EQ(sent.size(), 23U);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent.begin()));
    unsigned sum = 0;
    for (std::size_t i = 0; i < 22; ++i) {
        sum += sent[i];
    }
    EXPECT_EQ(sent[22], static_cast<std::uint8_t>(sum));
    // The debug memo keeps its earlier line and ends with the update line, and the list box holds
    // only its no-lasers line.
    const auto& memo = windows.gridSelect["DebugMemo"].items;
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.front(), "earlier line");
    EXPECT_EQ(memo.back(), "Display updated");
    EXPECT_EQ(windows.gridSelect["ListBox"].items, std::vector<std::string>{"NO VRK LASERS!"});
}

TEST_F(RemoteIpFixture, ActivationShowsTheStoredFieldsAndCloseHides) {
    settings.setU8(SettingsBlock::RemoteIpDhcp, 1);
    settings.setU8(SettingsBlock::RemoteIpOctets + 4, 255);
    settings.setI32(SettingsBlock::RemoteIpSerial, 654321);
    w.show();
    remote.formActivate();
    EXPECT_TRUE(w["DhcpSpeedButton"].down);
    EXPECT_EQ(w["StaticIpMaskEditA"].text, "255");
    // Octet 0 is not set in this test and shows 0.
    EXPECT_EQ(w["StaticIpEditA"].text, "0");
    EXPECT_EQ(w["SerialNoEdit"].text, "654321");
    // Centred on the 1920-wide screen given to create.
    EXPECT_EQ(w.left, (1920 - RemoteIp::kWidth) / 2);
    remote.staticClicked();
    EXPECT_TRUE(w["StaticSpeedButton"].down);
    EXPECT_FALSE(w["DhcpSpeedButton"].down);
    remote.closeClicked();
    EXPECT_FALSE(w.visible);
}

} // namespace
} // namespace flc::net
