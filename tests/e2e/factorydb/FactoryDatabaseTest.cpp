// The MAC allocation against a real PostgreSQL server through unixODBC and psqlODBC (the CTest
// fixture tests/support/pg-scratch.sh starts it and writes the data sources).
#include "platform/QtOdbcMacDatabase.h"
#include "service/MacAllocation.h"
#include "unit/service/ServiceFixture.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>

namespace flc::platform {
namespace {

using service::MacAllocation;
using service::MacQuery;
using service::MacReply;
using State = MacAllocation::State;

// The fixture's data sources, before any ODBC call reads them.
const bool kDataSources = [] {
    setenv("ODBCINI", FLC_FACTORY_DB "/odbc.ini", 1);
    setenv("ODBCSYSINI", FLC_FACTORY_DB, 1);
    return true;
}();

/// A PCB number no other test asks for, so that its first allocation is a new one.
/// A PCB number the scratch database has not seen. Each test runs in a process of its own
/// against one database, so the number must differ between processes, not only within one.
std::string freshPcb() {
    static std::mt19937 random{std::random_device{}()};
    return "TST" + std::to_string(random() % 10) + "2043" +
           std::to_string(100000 + random() % 900000);
}

TEST(FactoryDatabase, IssuesAnAddressOnceAndRepeatsIt) {
    const std::string pcb = freshPcb();
    const MacReply first = QtOdbcMacDatabase::call("Vor_uvoz", {123456, pcb});
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.errorStatus, 0);
    EXPECT_GE(first.macNumber, 0x0102A3);
    EXPECT_EQ(first.partNo, "PN-Q7-50");
    const MacReply again = QtOdbcMacDatabase::call("Vor_uvoz", {654321, pcb});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.errorStatus, 1);
    EXPECT_EQ(again.macNumber, first.macNumber);
}

TEST(FactoryDatabase, RefusalsAndFailures) {
    struct Case {
        const char* name;
        const char* dataSource;
        MacQuery query;
        bool ok;
        int status;
    };
    const Case cases[] = {
        {"WO not found", "Vor_uvoz", {12345, "ABCD2043XY001"}, true, -2},
        {"serial too short", "Vor_uvoz", {123456, "ABC"}, true, -3},
        {"issued without a number", "Vor_uvoz", {999002, "ABCD2043XY001"}, false, 0},
        {"no row", "Vor_uvoz", {999003, "ABCD2043XY001"}, false, 0},
        {"nobody listens", "Vor_uvoz_unreachable", {123456, "ABCD2043XY001"}, false, 0},
        {"no such data source", "Vor_uvoz_missing", {123456, "ABCD2043XY001"}, false, 0},
        // Accepts and never answers: without the connection time-out the call never returns.
        {"server never answers", "Vor_uvoz_silent", {123456, "ABCD2043XY001"}, false, 0},
        // Slower than the command time-out: without it the call would succeed after 10 s.
        {"slow procedure", "Vor_uvoz", {999001, "ABCD2043XY001"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MacReply r = QtOdbcMacDatabase::call(c.dataSource, c.query);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.ok) {
            EXPECT_EQ(r.errorStatus, c.status);
        } else {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

/// The window's state machine with the real database, and the laser's answers by hand.
struct WindowFixture : test::ServiceFixture {
    service::ConfigSettings config{windows, settings, poll, inputs};
    QtOdbcMacDatabase database;
    MacAllocation mac{windows, config, inputs, database};
    core::Millis now = 0;
    int ticks = 0;

    WindowFixture() {
        config.registerDecoders(engine);
        mac.create();
        mac.readMacSetting = [this] { config.getSetting(MacAllocation::kMacSetting); };
        mac.formActivate(1920, 1080);
    }
    /// Ticks every 16 ms of real time until the state is reached or 20 s have passed.
    bool runUntil(State wanted) {
        for (int i = 0; i < 1250 && mac.state() != wanted; ++i) {
            QTest::qWait(16);
            mac.tick(now += 16);
            ++ticks;
        }
        return mac.state() == wanted;
    }
    void enter(const std::string& wo, const std::string& pcb) {
        mac.tick(now += 16);
        mac.editText("WoEdit", wo);
        ASSERT_TRUE(runUntil(State::WaitPcb));
        mac.editText("PcbNoEdit", pcb);
        ASSERT_TRUE(runUntil(State::Ready));
        mac.okClicked();
    }
};

TEST(FactoryDatabaseWindow, ProgramsTheIssuedAddressAndVerifiesIt) {
    WindowFixture f;
    const std::string pcb = freshPcb();
    f.enter("123456", pcb);
    ASSERT_TRUE(f.runUntil(State::WaitSet)) << f.mac.memo().back();
    EXPECT_EQ(f.mac.memo().back(), "New MAC address issued");
    const auto set = f.nextSent();
    ASSERT_EQ(set.code, link::code(link::Command::SetSetting));
    const MacReply issued = QtOdbcMacDatabase::call("Vor_uvoz", {123456, pcb});
    ASSERT_TRUE(issued.ok) << issued.error;
    const auto value = static_cast<std::uint32_t>(MacAllocation::settingValue(issued.macNumber));
    EXPECT_EQ(set.payload, (std::vector<std::uint8_t>{26, static_cast<std::uint8_t>(value),
                                                      static_cast<std::uint8_t>(value >> 8),
                                                      static_cast<std::uint8_t>(value >> 16), 0}));
    f.respond(link::Command::SetSetting, {0});
    ASSERT_TRUE(f.runUntil(State::Verify));
    (void)f.nextSent();
    f.respond(link::Command::GetSetting,
              {26, set.payload[1], set.payload[2], set.payload[3], 0, 0});
    ASSERT_TRUE(f.runUntil(State::Stopped));
    EXPECT_EQ(f.mac.memo().back(), "Parmeters verified");
    EXPECT_EQ(f.windows.macAddress["Memo"].fill, state::kGreen);
}

TEST(FactoryDatabaseWindow, MisbehavingDatabasesStopWithAMessageWhileTheWindowRuns) {
    const struct {
        const char* wo;
        const char* detail; ///< the start of the third line, empty: any reason
    } cases[] = {
        {"999001", ""},
        {"999004", "MAC_number 16777216 is not a 24-bit number"},
        {"999002", "MAC_number is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wo);
        WindowFixture f;
        f.enter(c.wo, "ABCD2043XY001");
        const int before = f.ticks;
        ASSERT_TRUE(f.runUntil(State::Stopped));
        const auto& memo = f.mac.memo();
        ASSERT_GE(memo.size(), 3U);
        EXPECT_EQ(memo[memo.size() - 3], "MAC Database Error");
        EXPECT_EQ(memo[memo.size() - 2], "Setup DBase link on this PC");
        EXPECT_EQ(memo.back().rfind(c.detail, 0), 0U) << memo.back();
        EXPECT_EQ(f.windows.macAddress["Memo"].fill, state::kRed);
        EXPECT_NE(f.nextSent().code, link::code(link::Command::SetSetting));
        if (std::string(c.wo) == "999001") {
            // The ticks went on while the driver waited for the server.
            EXPECT_GT(f.ticks - before, 50);
        }
    }
}

} // namespace
} // namespace flc::platform
