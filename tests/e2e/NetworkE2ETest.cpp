// The network tools end to end through flc: a search that finds every simulated laser on the
// card, and a flash served to the simulator's boot loader over BOOTP and TFTP. Each runs in a
// fresh network namespace, so broadcasts and the privileged ports stay inside the test.
#include "cli/Flc.h"
#include "e2e/FlcRun.h"

#include "TcpServer.h"
#include "sim/UdpTestSupport.h"
#include "support/WrappedFirmwareFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace flc::test {
namespace {

namespace fs = std::filesystem;
using cli::ExitCode;

// Each test gets its own settings folder named after the test, cleared before and after it runs.
class NetworkE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("flc-net-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A simulator bound to one address that answers discovery, with a system-chosen laser port, no
    // control port and the given serial.
    static q7sim::ServerOptions laserAt(const char* address, const char* serial) {
        q7sim::ServerOptions o;
        o.bindAddress = address;
        o.discovery = true;
        o.laserPort = 0;
        o.controlPortEnabled = false;
        o.laser.serial = serial;
        return o;
    }

    fs::path dir;
};

TEST_F(NetworkE2E, DiscoverListsEverySimulatedLaserOnTheCardSortedByAddress) {
    // inFreshNetwork returns false when it cannot make the namespace, and the test is then
    // skipped; an ASSERT inside the lambda ends only the lambda.
    const bool ran = q7sim::test::inFreshNetwork([&] {
        // Started in the opposite order to the listing's.
        q7sim::TcpServer second(laserAt("127.0.0.3", "200002"));
        q7sim::ServerOptions firstOptions = laserAt("127.0.0.2", "100001");
        firstOptions.laser.laserType = "Q7 BENCH";
        q7sim::TcpServer first(firstOptions);
        ASSERT_TRUE(second.start().ok);
        ASSERT_TRUE(first.start().ok);

        const FlcRun text = runFlc(dir, {"discover", "--card", "lo"});
        ASSERT_EQ(text.code, ExitCode::Done) << text.err;
        const std::size_t a = text.out.find("001  100001   127.000.000.002   0A-5D-E3-");
        const std::size_t b = text.out.find("002  200002   127.000.000.003   0A-5D-E3-");
        EXPECT_NE(a, std::string::npos) << text.out;
        EXPECT_NE(b, std::string::npos) << text.out;
        EXPECT_TRUE(contains(text.out, "Q7 BENCH")) << text.out;

        // The card can be given by its address as well as by its name, and the JSON output carries
        // serial, ip, mac and laserType.
        const FlcRun json = runFlc(dir, {"discover", "--json", "--card", "127.0.0.1"});
        ASSERT_EQ(json.code, ExitCode::Done) << json.err;
        EXPECT_TRUE(contains(json.out, R"({"serial":"100001","ip":"127.0.0.2","mac":"0A-5D-E3-)"))
            << json.out;
        EXPECT_TRUE(contains(json.out, R"("laserType":"Q7 BENCH"})")) << json.out;

        first.stop();
        second.stop();
        // With both simulators stopped nothing answers, and the run must end with NoLink and name
        // the card it searched.
        const FlcRun none = runFlc(dir, {"discover", "--card", "lo"});
        EXPECT_EQ(none.code, ExitCode::NoLink);
        EXPECT_TRUE(contains(none.err, "no laser answered on lo (127.0.0.1)")) << none.err;

        // An unknown card is bad input, and the error lists the cards of the fresh namespace,
        // which has only lo.
        const FlcRun unknown = runFlc(dir, {"discover", "--card", "eth9"});
        EXPECT_EQ(unknown.code, ExitCode::BadInput);
        EXPECT_TRUE(
            contains(unknown.err, "no network card 'eth9'; the cards are:\n  lo (127.0.0.1)"))
            << unknown.err;
    });
    if (!ran) {
        GTEST_SKIP() << "needs root or a network namespace";
    }
}

TEST_F(NetworkE2E, FlashServesTheFirmwareToTheBootLoaderAndTheLaserComesBackWithIt) {
    const bool ran = q7sim::test::inFreshNetwork([&] {
        q7sim::TcpServer sim(laserAt("127.0.0.1", "240123"));
        ASSERT_TRUE(sim.start().ok);
        const std::string link = "127.0.0.1:" + std::to_string(sim.laserPort());

        // A payload of whole blocks and a part block, with the version the laser reports after.
        std::vector<std::uint8_t> payload(70'000);
        // 70,000 bytes of at most 255 each add up to at most 17,850,000, well inside 32 bits.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < payload.size(); ++i) {
            // The bytes follow (i*7+3) mod 256, e.g. 3, 10 and 17 for the first three.
            payload[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
        }
        const std::string version = "VER=3.2.1";
        // The version text goes in at offset 1000, and the sum is taken after the copy so that it
        // covers these bytes too.
        std::copy(version.begin(), version.end(), payload.begin() + 1000);
        for (const std::uint8_t b : payload) {
            sum += b;
        }
        const fs::path good = dir / "unit.vrkbin";
        writeWrappedFirmware(good, payload);

        const FlcRun bad = [&] {
            const fs::path file = dir / "wrong.vrkbin";
            // The 'L' argument writes a header that the tool rejects with "No K in header".
            writeWrappedFirmware(file, payload, 'L');
            // The manufacturer passcode comes from the one input line, which readSecret returns.
            return runFlc(dir,
                          {"--ethernet", link, "--login", "manufacturer", "flash", file.string(),
                           "--card", "lo"},
                          "9753\n");
        }();
        EXPECT_EQ(bad.code, ExitCode::BadInput) << bad.err;
        // Checked before the link opens: the file's fault, and no jump into the boot loader.
        EXPECT_TRUE(contains(bad.err, "wrong.vrkbin: No K in header\n")) << bad.err;
        // No copy of the file with "$$" appended is left beside it.
        EXPECT_FALSE(fs::exists(dir / "wrong.vrkbin$$"));
        // The simulator still answers its boot-state query with ok.
        EXPECT_EQ(sim.control("boot state").get().rfind("ok", 0), 0U);

        const FlcRun run = runFlc(
            dir,
            {"--ethernet", link, "--login", "manufacturer", "flash", good.string(), "--card", "lo"},
            "9753\n");
        ASSERT_EQ(run.code, ExitCode::Done) << run.err;
        EXPECT_TRUE(contains(run.out, "flashed " + good.string())) << run.out;
        // The flash steps are logged to standard error, and the PC address is printed with colons
        // between its parts.
        for (const char* line :
             {"Wrapped File passed validation", "Jump to flash loader command acknowledged",
              "Sending BOOTP response", "This PC IP Address: 127:0:0:1"}) {
            EXPECT_TRUE(contains(run.err, line)) << line << " in\n" << run.err;
        }
        EXPECT_FALSE(fs::exists(dir / "unit.vrkbin$$"));
        // The boot loader received all 70000 bytes with the same sum and reports the version
        // written into the payload.
        EXPECT_EQ(sim.control("boot last").get(),
                  "ok size=70000 sum=" + std::to_string(sum) + " firmware=3.2.1");
    });
    if (!ran) {
        GTEST_SKIP() << "needs root or a network namespace";
    }
}

} // namespace
} // namespace flc::test
