// The memory settings batches and the system information read-outs against the simulator.
#include "TcpFixture.h"

#include <string>

namespace flc {
namespace {

using test::TcpE2E;

TEST_F(TcpE2E, MemorySettingsReadByThemselvesWrittenBackAndReadAgain) {
    ASSERT_TRUE(pollsFlowFrom(0));
    auto& w = ctx->windows.settings;
    auto& memory = ctx->memorySettings;

    // Firmware 66: the batch read runs once by itself and supplies the alarm thresholds.
    ASSERT_TRUE(waitFor([&] { return w["MemoryStatusPanel"].text == "Settings Read OK"; }));
    EXPECT_EQ(w["MemoryESMAlarmEdit"].text, "650");
    EXPECT_EQ(w["MemorySafetyEdit"].text, "3000");
    EXPECT_TRUE(ctx->laser.alarms.thresholdsKnown());
    EXPECT_TRUE(ctx->pollInputs.humidityMonitorEnabled);
    EXPECT_TRUE(w["MemoryWriteButton"].enabled);

    ASSERT_EQ(control("access 3").substr(0, 2), "ok");
    memory.editText("MemoryESMAlarmEdit", "700");
    memory.startBatchWrite();
    ASSERT_TRUE(waitFor([&] { return !memory.batchWriteRunning(); }));
    EXPECT_EQ(w["MemoryStatusPanel"].text, "Settings Written OK");
    for (const auto& field : service::MemorySettings::kFields) {
        EXPECT_EQ(w[field.edit].fill, state::kGreen) << field.edit;
    }

    memory.editText("MemoryESMAlarmEdit", "1");
    memory.startBatchRead();
    ASSERT_TRUE(waitFor([&] { return !memory.batchReadRunning(); }));
    EXPECT_EQ(w["MemoryStatusPanel"].text, "Settings Read OK");
    EXPECT_EQ(w["MemoryESMAlarmEdit"].text, "700") << "the laser kept what was written";

    auto& info = ctx->windows.systemInfo;
    ASSERT_TRUE(waitFor([&] { return info["GetTimesTotalPanel"].text.size() == 11; }));
    const std::string& onTime = info["GetTimesTotalPanel"].text;
    EXPECT_EQ(onTime[5], ':') << onTime;
    EXPECT_EQ(onTime[8], ':') << onTime;
    ASSERT_TRUE(waitFor([&] {
        const std::string& rh = info["EsmRhLabel"].text;
        return !rh.empty() && rh.back() == '%';
    }));
    ASSERT_TRUE(waitFor(
        [&] { return info["EsmDewpointLabel"].text.find("\u00B0C") != std::string::npos; }));
    ASSERT_FALSE(info["FirmwareVersionMemo"].items.empty());
    EXPECT_FALSE(info["FirmwareVersionMemo"].items[0].empty());

    // A laser without the optical module's sensor: its read-outs go for the rest of the run.
    ASSERT_EQ(control("osm-humidity-sensor off").substr(0, 2), "ok");
    ASSERT_TRUE(waitFor([&] { return !ctx->pollInputs.opticalHumidityPresent; }));
    ASSERT_TRUE(waitFor([&] { return !info["OsmRhLabel"].visible; }));
    EXPECT_TRUE(info["EsmRhLabel"].visible);
    EXPECT_TRUE(pollsFlowFrom(valid()));
}

} // namespace
} // namespace flc
