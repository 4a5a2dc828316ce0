// The memory settings batches and the system information read-outs against the simulator.
#include "TcpFixture.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace flc {
namespace {

using test::TcpE2E;

TEST_F(TcpE2E, MemorySettingsReadByThemselvesWrittenBackAndReadAgain) {
    ASSERT_TRUE(pollsFlowFrom(0));
    auto& w = ctx->windows.settings;
    auto& memory = ctx->memorySettings;

    // Firmware 66: the batch read runs once by itself and supplies the alarm thresholds.
    ASSERT_TRUE(waitFor([&] { return w["MemoryStatusPanel"].text == "Settings Read OK"; }));
    // The simulator's stored values for these two edits, as the automatic batch read put them on
    // screen.
    EXPECT_EQ(w["MemoryESMAlarmEdit"].text, "650");
    EXPECT_EQ(w["MemorySafetyEdit"].text, "3000");
    EXPECT_TRUE(ctx->laser.alarms.thresholdsKnown());
    // The same read is expected to switch on the humidity monitor among the poll inputs.
    EXPECT_TRUE(ctx->pollInputs.humidityMonitorEnabled);
    EXPECT_TRUE(w["MemoryWriteButton"].enabled);

    // Access is raised to level 3 on the simulator before the write that follows the edit of one
    // field to 700.
    ASSERT_EQ(control("access 3").substr(0, 2), "ok");
    memory.editText("MemoryESMAlarmEdit", "700");
    memory.startBatchWrite();
    ASSERT_TRUE(waitFor([&] { return !memory.batchWriteRunning(); }));
    EXPECT_EQ(w["MemoryStatusPanel"].text, "Settings Written OK");
    // After a successful write every field's edit turns green, not only the one that was changed.
    for (const auto& field : service::MemorySettings::kFields) {
        EXPECT_EQ(w[field.edit].fill, state::kGreen) << field.edit;
    }

    // Putting "1" in the edit before reading means a shown 700 can only have come from the laser's
    // answer.
    memory.editText("MemoryESMAlarmEdit", "1");
    memory.startBatchRead();
    ASSERT_TRUE(waitFor([&] { return !memory.batchReadRunning(); }));
    EXPECT_EQ(w["MemoryStatusPanel"].text, "Settings Read OK");
    EXPECT_EQ(w["MemoryESMAlarmEdit"].text, "700") << "the laser kept what was written";

    auto& info = ctx->windows.systemInfo;
    // The total time is shown as five digits, a colon, two digits, a colon and two digits, e.g.
    // "12345:06:07": 11 characters with colons at indexes 5 and 8.
    ASSERT_TRUE(waitFor([&] { return info["GetTimesTotalPanel"].text.size() == 11; }));
    const std::string& onTime = info["GetTimesTotalPanel"].text;
    EXPECT_EQ(onTime[5], ':') << onTime;
    EXPECT_EQ(onTime[8], ':') << onTime;
    ASSERT_TRUE(waitFor([&] {
        const std::string& rh = info["EsmRhLabel"].text;
        return !rh.empty() && rh.back() == '%';
    }));
    // The dewpoint label ends in a degree sign and C, matched here as the UTF-8 text.
    ASSERT_TRUE(waitFor(
        [&] { return info["EsmDewpointLabel"].text.find("\u00B0C") != std::string::npos; }));
    ASSERT_FALSE(info["FirmwareVersionMemo"].items.empty());
    EXPECT_FALSE(info["FirmwareVersionMemo"].items[0].empty());

    // A laser without the optical module's sensor: its read-outs go for the rest of the run.
    ASSERT_EQ(control("osm-humidity-sensor off").substr(0, 2), "ok");
    // The poll inputs notice the missing sensor first, and the label is hidden on a later update,
    // so the two are awaited one after the other.
    ASSERT_TRUE(waitFor([&] { return !ctx->pollInputs.opticalHumidityPresent; }));
    ASSERT_TRUE(waitFor([&] { return !info["OsmRhLabel"].visible; }));
    // Only the optical module's read-outs go; the other humidity label stays shown.
    EXPECT_TRUE(info["EsmRhLabel"].visible);
    EXPECT_TRUE(pollsFlowFrom(valid()));
}

/// The user picks one file for both dialogs and agrees to every write, noting what it was shown.
class FileDialogs final : public service::MemoryDialogs {
public:
    // Both dialogs return the same path, so a save followed by a load uses one file.
    std::optional<std::string> openFileName() override { return file; }
    std::optional<std::string> saveFileName() override { return file; }
    // Keeps the list of changes the write asks to confirm and always agrees, so the test can look
    // at the list afterwards.
    bool confirmWrite(const std::vector<std::string>& changes) override {
        shown = changes;
        return true;
    }
    std::string file;
    std::vector<std::string> shown;
};

class MemoryBackupE2E : public TcpE2E {
protected:
    // The fixture's dialog hook is set in the constructor, which gtest runs before SetUp.
    MemoryBackupE2E() { memoryDialogs = &dialogs; }
    FileDialogs dialogs;
};

TEST_F(MemoryBackupE2E, BackupRestoredAfterTheLaserChangedAValue) {
    ASSERT_TRUE(pollsFlowFrom(0));
    auto& w = ctx->windows.settings;
    auto& memory = ctx->memorySettings;
    ASSERT_TRUE(waitFor([&] { return w["MemoryStatusPanel"].text == "Settings Read OK"; }));
    const std::string original = w["MemoryPSUWarningEdit"].text;
    ASSERT_NE(original, "??");

    dialogs.file = (dir / "limits.bin").string();
    memory.saveClicked();
    ASSERT_EQ(w["MemoryStatusPanel"].text, "File Saved OK");
    // The backup file has a fixed length of 456 bytes.
    EXPECT_EQ(std::filesystem::file_size(dialogs.file), 456U);

    // Someone changes the PSU warning limit (setting 9) on the laser itself.
    ASSERT_EQ(control("setting 9 577"), "ok");
    memory.startBatchRead();
    ASSERT_TRUE(waitFor([&] { return !memory.batchReadRunning(); }));
    ASSERT_EQ(w["MemoryPSUWarningEdit"].text, "577");

    // Loading only refills the edits from the file; the laser keeps 577 until the write below.
    memory.loadClicked();
    ASSERT_EQ(w["MemoryStatusPanel"].text, "File loaded OK");
    EXPECT_EQ(w["MemoryPSUWarningEdit"].text, original);
    ASSERT_EQ(control("access 3").substr(0, 2), "ok");
    memory.writeClicked();
    // The running clocks differ too; the limit must be among the differences shown.
    const std::string change = "PSU Temperature Warning: 577 -> " + original;
    // Exactly one line for this limit must be among those passed to confirmWrite, whatever lines
    // the clocks add.
    EXPECT_EQ(std::count(dialogs.shown.begin(), dialogs.shown.end(), change), 1) << change;
    ASSERT_TRUE(waitFor([&] { return !memory.batchWriteRunning(); }));
    EXPECT_EQ(w["MemoryStatusPanel"].text, "Settings Written OK");

    // As before, a leftover edit cannot stand in for the value the laser returns.
    memory.editText("MemoryPSUWarningEdit", "1");
    memory.startBatchRead();
    ASSERT_TRUE(waitFor([&] { return !memory.batchReadRunning(); }));
    EXPECT_EQ(w["MemoryPSUWarningEdit"].text, original) << "the laser holds the backed-up value";
}

} // namespace
} // namespace flc
