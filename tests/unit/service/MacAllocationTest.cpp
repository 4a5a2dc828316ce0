/*
 * Drives the MAC address allocation window through its states: entering a work order and a control
 * PCB number, asking a database for a MAC number, writing it to the laser as a setting, and
 * reading it back to verify. The fixture ticks the window in 16 ms steps and feeds database
 * replies through a fake that answers once per poll. Laser commands are answered through the
 * service fixture's respond and nextSent. Each test checks the memo lines, control colours and
 * visibility, and the state reached, including the timeouts for the database and the laser.
 */
#include "service/MacAllocation.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using State = MacAllocation::State;

// Records each query and hands out a set reply on the next poll only. A reply is therefore
// consumed once, and an empty result means the database has not answered yet.
struct FakeDatabase final : MacDatabase {
    std::vector<MacQuery> queries;
    std::optional<MacReply> reply;
    void start(const MacQuery& q) override { queries.push_back(q); }
    std::optional<MacReply> poll() override {
        auto r = reply;
        reply.reset();
        return r;
    }
};

// A reply that reached the database. As the tests below show, status 1 is reported as a repeated
// address, while negative and other nonzero values stop the allocation.
MacReply row(std::int32_t macNumber, std::int32_t status) {
    MacReply r;
    r.ok = true;
    r.macNumber = macNumber;
    r.errorStatus = status;
    return r;
}

// Carries only an error text, as when the database could not be reached.
MacReply failed(std::string why) {
    MacReply r;
    r.error = std::move(why);
    return r;
}

struct MacFixture : test::ServiceFixture {
    ConfigSettings config{windows, settings, poll, inputs};
    FakeDatabase database;
    MacAllocation mac{windows, config, inputs, database};
    state::WindowState& w = windows.macAddress;
    core::Millis now = 0;

    MacFixture() {
        config.registerDecoders(engine);
        mac.create();
        // The MAC setting read goes through the config service with the supervisor target, so the
        // verified value lands on the supervisor panel whatever target is set later.
        mac.readMacSetting = [this] {
            config.displayTarget = SettingTarget::Supervisor;
            config.getSetting(MacAllocation::kMacSetting);
        };
        mac.formActivate(1920, 1080);
    }
    // Each tick moves the clock by 16 ms, so timeouts are measured in whole ticks.
    void ticks(int n = 1) {
        for (int i = 0; i < n; ++i) {
            mac.tick(now += 16);
        }
    }
    // Three ticks give the window time to take up the edit and move on.
    void type(const char* control, const std::string& text) {
        mac.editText(control, text);
        ticks(3);
    }
    /// Through WO and PCB entry to "Press OK".
    void ready(const std::string& wo = "123456", const std::string& pcb = "ABCD2043XY001") {
        ticks();
        type("WoEdit", wo);
        type("PcbNoEdit", pcb);
    }
    const std::string& lastLine() const { return mac.memo().back(); }
};

TEST(MacAllocation, BadCharactersInTheWorkOrder) {
    MacFixture f;
    // The bad work order stops the window. Its entry is shown on the panel and the edit is
    // cleared, ready for a retry.
    f.ready("12a4b6");
    EXPECT_EQ(f.mac.memo(), (std::vector<std::string>{"Enter WO No", "Bad characters in WO No",
                                                      "Bad characters in WO No"}));
    EXPECT_EQ(f.w["Memo"].fill, state::kRed);
    EXPECT_TRUE(f.w["ReTryButton"].visible);
    EXPECT_TRUE(f.w["AbortButton"].visible);
    EXPECT_FALSE(f.w["MacEntryButton"].visible);
    EXPECT_EQ(f.mac.state(), State::Stopped);
    EXPECT_EQ(f.w["WoPanel"].text, "12a4b6");
    EXPECT_EQ(f.w["WoEdit"].text, "");
}

TEST(MacAllocation, WorkOrderNeedsSixCharacters) {
    MacFixture f;
    f.ticks();
    // Five characters leave the window waiting for the work order; six move it on to the PCB, with
    // focus on its edit.
    f.type("WoEdit", "12345");
    EXPECT_EQ(f.mac.state(), State::WaitWo);
    f.type("WoEdit", "012345");
    EXPECT_EQ(f.mac.state(), State::WaitPcb);
    EXPECT_EQ(f.w["WoPanel"].fill, state::kGreen);
    EXPECT_EQ(f.lastLine(), "Enter Control PCB No");
    EXPECT_EQ(f.mac.focusControl(), "PcbNoEdit");
}

TEST(MacAllocation, PcbChecks) {
    struct Case {
        const char* pcb;
        const char* lastLine;
        State state;
    };
    // Characters 5 and 6 of the PCB are the year code read as 20xx (2010 to 2050), and characters
    // 7 and 8 are the week code (1 to 52). The week is judged first: "0965" fails on its week
    // though its year, 2009, is also out. Non-digits in the year, as in "xx", are reported as
    // below 2010. Only 13 or 14 characters pass the length check.
    const Case cases[] = {
        {"ABCD2043XY001", "Press OK to programme laser", State::Ready},
        {"ABCD2043XY0012", "Press OK to programme laser", State::Ready},
        {"ABCD0965XY001", "Week code is greater than 52", State::WaitPcb},
        {"ABCD0943XY001", "Year code is less than 2010", State::WaitPcb},
        {"ABCD5143XY001", "Year code is greater than 2050", State::WaitPcb},
        {"ABCD1000XY001", "Week code is less than 1", State::WaitPcb},
        {"ABCD1052XY001", "Press OK to programme laser", State::Ready},
        {"ABCD5001XY001", "Press OK to programme laser", State::Ready},
        {"ABCD1053XY001", "Week code is greater than 52", State::WaitPcb},
        {"ABCDxx10XY001", "Year code is less than 2010", State::WaitPcb},
        {"ABCD2043XY00123", "PCB number must have 13 or 14 characters", State::WaitPcb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcb);
        MacFixture f;
        f.ready("123456", c.pcb);
        EXPECT_EQ(f.lastLine(), c.lastLine);
        EXPECT_EQ(f.mac.state(), c.state);
        EXPECT_EQ(f.w["PcbNoEdit"].text, "");
        EXPECT_EQ(f.w["PcbPanel"].text, c.pcb);
        if (c.state == State::Ready) {
            EXPECT_TRUE(f.w["MacEntryButton"].visible);
            EXPECT_EQ(f.w["PcbPanel"].fill, state::kGreen);
            EXPECT_EQ(f.w["Memo"].fill, state::kWhite);
        } else {
            // The error display, still in the PCB loop.
            EXPECT_EQ(f.w["Memo"].fill, state::kRed);
            EXPECT_TRUE(f.w["ReTryButton"].visible);
            EXPECT_FALSE(f.w["MacEntryButton"].visible);
            // Retyping a good number from the error display reaches Ready without a retry click.
            f.type("PcbNoEdit", "ABCD2043XY001");
            EXPECT_EQ(f.mac.state(), State::Ready);
        }
    }
}

TEST(MacAllocation, AllocatesWritesAndVerifiesTheAddress) {
    MacFixture f;
    f.ready("123456", "ABCD2043XY001");
    f.mac.okClicked();
    f.ticks();
    // OK plus one tick sends exactly one query, with the work order as a number and the PCB as
    // typed.
    ASSERT_EQ(f.database.queries.size(), 1U);
    EXPECT_EQ(f.database.queries[0].woNumber, 123456);
    EXPECT_EQ(f.database.queries[0].pcb, "ABCD2043XY001");
    EXPECT_FALSE(f.w["AbortButton"].visible);
    f.ticks(5); // the database takes its time; the window goes on
    EXPECT_EQ(f.mac.state(), State::WaitDatabase);

    // Status 1 reports a repeated address but still programmes it.
    f.database.reply = row(0x0102A3, 1);
    f.config.setSettingAccepted = true; // a stale acceptance must not count
    f.ticks(2);
    EXPECT_EQ(f.lastLine(), "Repeat MAC address issued");
    const auto sent = f.nextSent();
    EXPECT_EQ(sent.code, link::code(Command::SetSetting));
    // Setting 26 carries the 24-bit MAC number with its most significant byte first, then a zero
    // byte.
    EXPECT_EQ(sent.payload, (std::vector<std::uint8_t>{26, 0x01, 0x02, 0xA3, 0x00}));
    f.ticks();
    EXPECT_EQ(f.mac.state(), State::WaitSet);

    // The engineering target is set before the answer to show that the verify read still fills the
    // supervisor panel, because the readMacSetting hook sets its own target.
    f.config.displayTarget = SettingTarget::Engineering;
    f.respond(Command::SetSetting, {0});
    f.ticks();
    EXPECT_EQ(f.mac.state(), State::Verify);
    const auto read = f.nextSent();
    EXPECT_EQ(read.code, link::code(Command::GetSetting));
    EXPECT_EQ(read.payload.at(0), 26);
    // The read-back matches the written bytes, which ends the cycle with a green memo.
    f.respond(Command::GetSetting, {26, 0x01, 0x02, 0xA3, 0x00, 0});
    f.ticks();
    EXPECT_EQ(f.lastLine(), "Parmeters verified");
    EXPECT_EQ(f.w["Memo"].fill, state::kGreen);
    // The full address text puts three more bytes ahead of the MAC number's three, all in
    // uppercase hex joined by dashes.
    EXPECT_EQ(f.windows.supervisor["SuperGetSettingValuePanel1"].text, "0A-5D-E3-01-02-A3");
    EXPECT_EQ(MacAllocation::addressText(0x0102A3), "0A-5D-E3-01-02-A3");

    // After verification, OK closes the window and returns to Idle.
    f.w.show();
    f.mac.okClicked();
    f.ticks();
    EXPECT_FALSE(f.w.visible);
    EXPECT_EQ(f.mac.state(), State::Idle);
}

TEST(MacAllocation, LaserTimeOuts) {
    struct Case {
        const char* name;
        bool acknowledge;
        std::vector<std::uint8_t> readBack;
        core::Millis wait;
        const char* lastLine;
    };
    // The set acknowledgement must come within 1000 ms. A read-back of a different address keeps
    // verification going until 10 s have passed.
    const Case cases[] = {
        {"no acknowledgement", false, {}, 1000, "Time out waiting set command"},
        {"another address read back",
         true,
         {0x01, 0x02, 0xA4},
         10'000,
         "Time out trying to verify address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacFixture f;
        f.ready();
        f.mac.okClicked();
        f.ticks();
        f.database.reply = row(0x0102A3, 0);
        f.ticks(2);
        (void)f.nextSent();
        if (c.acknowledge) {
            f.respond(Command::SetSetting, {0});
            f.ticks();
            (void)f.nextSent();
            f.respond(Command::GetSetting, {26, c.readBack[0], c.readBack[1], c.readBack[2], 0, 0});
        }
        const core::Millis start = f.now;
        // The loop stops at the first tick at least wait - 16 ms after start, which is 992 ms for
        // the 1000 ms case, before the timeout may fire. Two more ticks, reaching 1024 ms, must be
        // past it.
        while (f.now - start < c.wait - 16) {
            f.ticks();
        }
        EXPECT_NE(f.lastLine(), c.lastLine) << "too early";
        f.ticks(2);
        EXPECT_EQ(f.lastLine(), c.lastLine);
        EXPECT_EQ(f.w["Memo"].fill, state::kRed);
        EXPECT_TRUE(f.w["ReTryButton"].visible);
        EXPECT_EQ(f.mac.state(), State::Stopped);
    }
}

TEST(MacAllocation, DatabaseAnswersThatProgramNothing) {
    struct Case {
        const char* name;
        std::optional<MacReply> reply;
        std::vector<std::string> lines;
    };
    // Database failures and a MAC beyond 24 bits (0x1000000 is 16777216) add the setup hint and
    // the cause. Statuses -1 to -3 have messages of their own, and another status, here 7, is
    // shown by number.
    const Case cases[] = {
        {"unreachable",
         failed("[unixODBC] could not connect to server"),
         {"MAC Database Error", "Setup DBase link on this PC",
          "[unixODBC] could not connect to server"}},
        {"no answer in time",
         std::nullopt,
         {"MAC Database Error", "Setup DBase link on this PC", "no answer within 9 s"}},
        {"MAC beyond 24 bits",
         row(0x1000000, 0),
         {"MAC Database Error", "Setup DBase link on this PC",
          "MAC_number 16777216 is not a 24-bit number"}},
        {"WO not numeric", row(0, -1), {"WO number not numeric"}},
        {"WO not found", row(0, -2), {"WO number not found in MCS"}},
        {"serial short", row(0, -3), {"Serial number too short"}},
        {"other status", row(0, 7), {"Data base failure: 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacFixture f;
        f.ready();
        f.mac.okClicked();
        f.ticks();
        f.database.reply = c.reply;
        const core::Millis start = f.now;
        // Up to 20 s lets the 9 s database timeout elapse in the unanswered case.
        while (f.mac.state() != State::Stopped && f.now - start < 20'000) {
            f.ticks();
        }
        // Only the last lines of the memo are compared, as the earlier lines come from the entry
        // steps.
        std::vector<std::string> tail(
            f.mac.memo().end() - static_cast<std::ptrdiff_t>(c.lines.size()), f.mac.memo().end());
        EXPECT_EQ(tail, c.lines);
        EXPECT_EQ(f.w["Memo"].fill, state::kRed);
        EXPECT_NE(f.nextSent().code, link::code(Command::SetSetting)) << "nothing for the laser";
        if (!c.reply.has_value()) {
            // The unanswered case must not stop before kDatabaseTimeout has passed.
            EXPECT_GE(f.now - start, MacAllocation::kDatabaseTimeout);
        }
    }
}

TEST(MacAllocation, RetryAndAbort) {
    MacFixture f;
    f.ready();
    f.mac.okClicked();
    f.ticks();
    f.database.reply = row(0, -2);
    f.ticks(2);
    ASSERT_EQ(f.mac.state(), State::Stopped);

    // Retry with the edits empty starts over.
    f.mac.retryClicked();
    f.ticks();
    EXPECT_EQ(f.mac.memo(), std::vector<std::string>{"Enter WO No"});

    // Retry with valid entries calls the database again.
    f.mac.editText("WoEdit", "654321");
    f.mac.editText("PcbNoEdit", "ABCD2043XY001");
    f.mac.retryClicked();
    f.ticks();
    ASSERT_EQ(f.database.queries.size(), 2U);
    EXPECT_EQ(f.database.queries[1].woNumber, 654321);

    f.w.show();
    // Abort hides the window at once, without a tick.
    f.mac.abortClicked();
    EXPECT_FALSE(f.w.visible);
    EXPECT_EQ(f.mac.state(), State::Idle);
}

} // namespace
} // namespace flc::service
