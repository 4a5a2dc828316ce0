/*
 * Tests for the simulator's text control channel. Each test feeds lines through
 * ControlChannel::execute and checks two things: the reply text, and the effect on the LaserModel,
 * FaultInjector and LinkStats the channel was built over. A reply is "ok", "ok" followed by
 * fields, or "error: " followed by a reason. One test also gives the channel a DiscoveryResponder
 * and a BootLoader, which enables the Ethernet-only commands. A free function, loggable, is tested
 * on its own for masking passcodes.
 */
#include "ControlChannel.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace q7sim {
namespace {

using flc::link::Command;
using test::payloadOf;
using test::stateNibble;

class ControlChannelTest : public ::testing::Test {
protected:
    // Passes 0 as execute's second argument and keeps only the reply text. Tests that need sendNow
    // or closeNow call execute directly.
    std::string run(std::string_view line) { return channel.execute(line, 0).text; }

    LaserModel model;
    FaultInjector faults;
    LinkStats link;
    // Declared last because members are initialised in declaration order, and the channel is
    // constructed from the three members above it.
    ControlChannel channel{model, faults, link};
};

TEST_F(ControlChannelTest, RepliesOkOrErrorToEveryLine) {
    struct Case {
        std::string line;
        bool ok;
    };
    // The cases pin the accepted ranges by their edges. For example, alarm 15 passes but alarm 16
    // fails, warning 10 passes but 11 fails, and log size 65535 passes but 65536 fails. Keywords
    // are case-insensitive, and extra spaces or a trailing carriage return are accepted. A line
    // with an embedded NUL or 2000 characters must be rejected.
    const Case cases[] = {
        {"key off", true},
        {"KEY ON", true},
        {"  emission   on \r", true},
        {"alarm 15 on", true},
        {"warning 10 off", true},
        {"firmware 64", true},
        {"cooling air", true},
        {"rated-power 500", true},
        {"option enet off", true},
        {"temp 3 61.5", true},
        {"temp 13 or", true},
        {"passcode master AB", true},
        {"setting 14 2000", true},
        {"power-limits 50 900", true},
        {"log fill 10", true},
        {"log size 0", true},
        {"log size 65535", true},
        {"fault drop-every 5", true},
        {"fault none", true},
        {"", false},
        {"   ", false},
        {"key", false},
        {"key maybe", false},
        {"key on now", false},
        {"alarm 16 on", false},
        {"alarm -1 on", false},
        {"alarm x on", false},
        {"alarm 8", false},
        {"warning 11 on", false},
        {"firmware 16777216", false},
        {"firmware 6x", false},
        {"cooling oil", false},
        {"option laser on", false},
        {"temp 8 30", false},
        {"temp 3 hot", false},
        {"passcode master TOOLONG", false},
        {"setting 100 1", false},
        {"setting 1 99999999999", false},
        {"power-limits 900 50", false},
        {"log size 65536", false},
        {"log size", false},
        {"log fill 0", false},
        {"fault", false},
        {"fault split 0", false},
        {"fault drop", false},
        {"fault garbage 0", false},
        {"fault close later", false},
        {"frobnicate", false},
        {std::string("key\0on", 6), false},
        {std::string(2000, 'x'), false},
    };
    for (const Case& c : cases) {
        const std::string reply = run(c.line);
        // Every reply, success or error, must fit on one line.
        EXPECT_EQ(reply.find('\n'), std::string::npos) << c.line;
        if (c.ok) {
            EXPECT_EQ(reply, "ok") << c.line;
        } else {
            // rfind with position 0 is a starts-with test for the error prefix.
            EXPECT_EQ(reply.rfind("error: ", 0), 0U) << c.line << " -> " << reply;
        }
    }
}

// Each command is checked through the laser protocol payload that the model would send, not
// through model internals.
TEST_F(ControlChannelTest, CommandsReachTheModel) {
    EXPECT_EQ(run("key off"), "ok");
    EXPECT_EQ(stateNibble(model, 0), static_cast<std::uint8_t>(LaserState::KeyOff));
    EXPECT_EQ(run("alarm 8 on"), "ok");
    EXPECT_EQ(payloadOf(model, Command::GetAlarms).at(0), 0x05);
    EXPECT_EQ(run("firmware 59"), "ok");
    EXPECT_EQ(run("cooling air"), "ok");
    const auto version = payloadOf(model, Command::GetVersion);
    // Byte 100 reflects the firmware number set above, and byte 109 reflects the cooling choice.
    EXPECT_EQ(version.at(100), 59);
    EXPECT_EQ(version.at(109), 'A');
    EXPECT_EQ(run("option pse off"), "ok");
    EXPECT_EQ(run("option xpr off"), "ok");
    EXPECT_EQ(run("firmware 66"), "ok");
    // With both options turned off, byte 1 of the options answer reads zero.
    EXPECT_EQ(payloadOf(model, Command::GetOptions, {0, 0, 0, 0}).at(1), 0x00);
}

TEST_F(ControlChannelTest, LogSizeReplacesTheLogWithAFieldHistory) {
    // Sizes well above, below and at the accepted maximum. Each query asks for entry n, with the
    // index sent low byte first. For example, 4000 goes as 160, 15.
    for (const std::size_t n : {std::size_t{4000}, std::size_t{3}, std::size_t{65535}}) {
        EXPECT_EQ(run("log size " + std::to_string(n)), "ok");
        const auto answer =
            payloadOf(model, Command::GetLogEntry,
                      {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
        // Bytes 16 and 17 of the answer echo the requested index, low byte first.
        EXPECT_EQ(static_cast<std::size_t>(answer.at(16) | answer.at(17) << 8), n);
        EXPECT_EQ(answer.at(18), 0) << "entry " << n << " is there";
        EXPECT_EQ(answer.at(8), 15) << "the newest is the recent fibre fault";
    }
    EXPECT_EQ(run("log fill 1"), "ok");
    // The log was just sized to the maximum 65535, so adding one record keeps the count at 65535.
    EXPECT_EQ(model.log().size(), 65535U) << "a full log drops its oldest record";
}

TEST_F(ControlChannelTest, FaultCommandsConfigureTheInjector) {
    EXPECT_EQ(run("fault drop 3"), "ok");
    EXPECT_EQ(run("fault split 3"), "ok");
    // describe lists the active faults, each after a leading space.
    EXPECT_EQ(faults.describe(), " drop=3 split=3");
    EXPECT_EQ(run("fault none"), "ok");
    EXPECT_EQ(faults.describe(), " none");

    const ControlReply garbage = channel.execute("fault garbage 50", 0);
    EXPECT_EQ(garbage.text, "ok");
    // garbage N answers ok and hands N bytes back for immediate sending.
    EXPECT_EQ(garbage.sendNow.size(), 50U);
    EXPECT_TRUE(channel.execute("fault close", 0).closeNow);
    // "close next" does not close now; it arms the injector instead, as the following line shows.
    EXPECT_FALSE(channel.execute("fault close next", 0).closeNow);
    // Once armed, shaping the next outgoing frame reports that the connection should close.
    EXPECT_TRUE(faults.shape({0x1B}, 0).closeConnection);
}

// The passcode value is replaced by one asterisk per character. The keyword keeps its case, and
// leading spaces are dropped. Lines without a value, and other commands, pass through unchanged.
TEST(ControlLines, PasscodesAreMaskedWhereALineIsShown) {
    EXPECT_EQ(loggable("passcode master Q7zz"), "passcode master ****");
    EXPECT_EQ(loggable("  PASSCODE supervisor 12"), "PASSCODE supervisor **");
    EXPECT_EQ(loggable("passcode"), "passcode");
    EXPECT_EQ(loggable("setting 14 3000"), "setting 14 3000");
}

TEST_F(ControlChannelTest, StatusAndStatsAreOneLineSummaries) {
    EXPECT_EQ(run("key off"), "ok");
    const std::string status = run("status");
    EXPECT_EQ(status.rfind("ok state=KEY-OFF key=off", 0), 0U) << status;

    (void)model.receive(test::request(Command::GetStatus), 0);
    (void)model.receive(test::request(Command::GetStatus), 0);
    (void)model.receive(test::request(Command::GetClock), 0);
    // The responses count comes from LinkStats, which is set directly here. The requests count
    // comes from the three model.receive calls above.
    link.responsesSent = 3;
    const std::string stats = run("stats");
    EXPECT_NE(stats.find("requests=3"), std::string::npos) << stats;
    EXPECT_NE(stats.find("responses=3"), std::string::npos) << stats;
    // Per-command counts appear as code:count pairs. Two GetStatus requests and one GetClock
    // request give exactly this list.
    EXPECT_NE(stats.find("codes=1:2,21:1"), std::string::npos) << stats;
    EXPECT_EQ(run("help").rfind("ok commands:", 0), 0U);
}

TEST(ControlChannelNetwork, InspectsAndDrivesTheEthernetInterface) {
    LaserModel model;
    FaultInjector faults;
    LinkStats link;
    DiscoveryResponder discovery(model);
    BootLoader boot(model, 7);
    // Passing the discovery responder and boot loader enables the network, discovery and boot
    // commands.
    ControlChannel channel{model, faults, link, &discovery, &boot};
    const auto run = [&channel](std::string_view line) { return channel.execute(line, 0).text; };

    // The rows run in order against one channel, so each row sees the state left by the rows
    // before it. For instance, setting 23 switches the next network reply to dhcp, and the doubled
    // space in the laser type is collapsed.
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"network", "ok mode=static ip=192.168.0.100 mask=255.255.255.0 gateway=192.168.0.1 "
                    "mac=0A-5D-E3-1A-2B-3C firmware=1.4.2 serial=240123 type=Q7050W"},
        {"laser-type Q7 test  laser", "ok"},
        {"setting 23 1", "ok"},
        {"network", "ok mode=dhcp ip=192.168.0.57 mask=255.255.255.0 gateway=192.168.0.1 "
                    "mac=0A-5D-E3-1A-2B-3C firmware=1.4.2 serial=240123 type=Q7 test laser"},
        {"network now", "error: usage: network"},
        {"laser-type", "error: usage: laser-type TEXT (1 to 40 characters)"},
        {"discovery count", "ok answered=0 ignored=0 applied=0"},
        {"discovery", "error: usage: discovery count"},
        {"boot state", "ok state=normal firmware=1.4.2 last=none"},
        {"boot last", "ok none"},
        {"boot abort", "error: the boot loader is not running"},
        {"boot drop-ack 3", "ok"},
        {"boot ignore-magic x", "error: usage: boot ignore-magic 0..1000000"},
        {"boot start", "ok"},
        {"boot start", "error: already in the boot loader"},
        {"boot state", "ok state=await-magic firmware=1.4.2 last=none"},
        {"boot abort", "ok"},
        {"boot state", "ok state=normal firmware=1.4.2 last=aborted from the control channel"},
        {"boot flash", "error: usage: boot state|last|start|abort|none, boot ignore-magic N, boot "
                       "drop-ack N"},
        {"setting 29 50594048", "ok"}, // 0x03040100
        {"boot state", "ok state=normal firmware=1.4.3 last=aborted from the control channel"},
    };
    for (const auto& c : cases) {
        const std::string reply = run(c.line);
        EXPECT_EQ(reply, c.reply) << c.line;
    }
    (void)discovery.handle({});
    EXPECT_EQ(run("discovery count"), "ok answered=0 ignored=1 applied=0");

    // Where the laser has no Ethernet interface (a serial link) these commands say so.
    ControlChannel serialOnly{model, faults, link};
    // A channel built without the Ethernet objects answers these commands with an error instead of
    // failing.
    EXPECT_EQ(serialOnly.execute("boot state", 0).text,
              "error: no Ethernet interface on this link");
    EXPECT_EQ(serialOnly.execute("discovery count", 0).text,
              "error: no Ethernet interface on this link");
}

} // namespace
} // namespace q7sim
