/*
 * Tests the memory settings panel, which reads a fixed list of laser settings in a batch, writes
 * changed ones back after a confirmation, and saves or loads them as a memory file. The fixture
 * wires the config service's answer callbacks and the alarm reader's batch hook to the panel. It
 * also plays the laser: answerSettings answers each GetSetting from `held` and each SetSetting by
 * `refused`, until the batch sends something else. Other tests interleave the user's own requests
 * with a running batch, check that cancel or link loss ends it, and check how the version text
 * from the laser, a file or typing is kept and written.
 */
#include "service/MemorySettings.h"
#include "service/ConfigSettings.h"
#include "service/MemoryFile.h"
#include "state/MessageTable.h"
#include "unit/laser/LaserFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using Bytes = std::vector<std::uint8_t>;

// Stands in for the file and confirmation dialogs. An empty file name acts as a cancelled dialog,
// and each confirmation records the change list it was shown.
struct FakeDialogs : MemoryDialogs {
    std::optional<std::string> open;
    std::optional<std::string> save;
    bool confirm = true;
    std::vector<std::vector<std::string>> asked;
    std::optional<std::string> openFileName() override { return open; }
    std::optional<std::string> saveFileName() override { return save; }
    bool confirmWrite(const std::vector<std::string>& changes) override {
        asked.push_back(changes);
        return confirm;
    }
};

// Encodes a value as four bytes, low byte first, as setting answers carry it.
Bytes le(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

struct MemoryFixture : test::LaserFixture {
    ConfigSettings config{windows, settings, poll, inputs};
    FakeDialogs dialogs;
    MemorySettings memory{windows, settings, poll, config, op, dialogs};
    state::WindowState& w = windows.settings;
    /// What the laser holds, by index; unlisted indexes read as index * 10.
    std::map<int, std::int32_t> held;
    /// Indexes whose SetSetting the laser refuses.
    std::vector<int> refused;

    MemoryFixture() {
        config.registerDecoders(engine);
        // Routes setting answers to the panel, and lets an alarm answer start the automatic batch
        // read.
        config.getSettingAnswered = [this] { memory.getSettingAnswered(); };
        config.setSettingAnswered = [this] { memory.setSettingAnswered(); };
        op.alarms.startBatchRead = [this] { memory.startBatchRead(); };
        memory.create();
    }

    // Takes the last written frame: byte 2 is the command code, and the payload runs from byte 3
    // up to the frame's last two bytes.
    test::LaserFixture::Sent sent() {
        return {hooks.written.back()[2],
                Bytes(hooks.written.back().begin() + 3, hooks.written.back().end() - 2)};
    }

    /// Answers setting requests as the laser would until something else goes out; returns the
    /// indexes asked for and leaves the first other command in `after`.
    std::vector<int> answerSettings(test::LaserFixture::Sent first, std::size_t limit = 100) {
        std::vector<int> indexes;
        Sent s = first;
        while (indexes.size() < limit && (s.code == link::code(Command::GetSetting) ||
                                          s.code == link::code(Command::SetSetting))) {
            // The first payload byte is the setting index for both commands.
            const std::uint8_t index = s.payload.at(0);
            indexes.push_back(index);
            const std::size_t before = hooks.written.size();
            if (s.code == link::code(Command::GetSetting)) {
                const auto it = held.find(index);
                // The answer is the index, the value low byte first, then a zero status byte.
                // Index 9 with nothing held, for example, answers 9, 90, 0, 0, 0, 0.
                Bytes p{index};
                const Bytes v = le(it != held.end() ? it->second : index * 10);
                p.insert(p.end(), v.begin(), v.end());
                p.push_back(0);
                respond(Command::GetSetting, p);
            } else {
                const bool refuse =
                    std::find(refused.begin(), refused.end(), index) != refused.end();
                // Status 2 marks a refusal and 0 an acceptance.
                respond(Command::SetSetting, {static_cast<std::uint8_t>(refuse ? 2 : 0)});
            }
            // If the answer made the panel send at once, that frame is next; otherwise nextSent
            // takes the next request.
            s = hooks.written.size() > before ? sent() : nextSent();
        }
        after = s;
        return indexes;
    }
    Sent after;

    /// Answers the cycle's own commands until a request of `c` is on the wire.
    Sent skipTo(Command c) {
        // Any other command on the wire gets an empty answer. The limit of 20 stops the loop if
        // the awaited request never comes.
        for (int i = 0; i < 20 && sent().code != link::code(c); ++i) {
            respond(static_cast<Command>(sent().code), {});
        }
        return sent();
    }

    void readAll() {
        memory.startBatchRead();
        answerSettings(nextSent());
    }
};

TEST(MemorySettings, BatchReadVisitsTheStoredLimitsThenAsksForTheVersion) {
    MemoryFixture f;
    f.held = {{2, 650}, {3, 700}, {9, 600}, {15, 123456}};
    f.memory.startBatchRead();
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Reading settings 1 of 17");
    EXPECT_FALSE(f.w["MemoryReadButton"].enabled);
    EXPECT_TRUE(f.w["MemoryCancelButton"].enabled);

    const std::vector<int> read = f.answerSettings(f.nextSent());
    // Indexes 0 to 12, 14, 15, 16 and 35 make the 17 reads; 13 is not among them. After the last
    // read the batch asks for the version.
    EXPECT_EQ(read, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 35}));
    EXPECT_EQ(f.after.code, link::code(Command::GetVersion));
    EXPECT_FALSE(f.memory.batchReadRunning());
    EXPECT_EQ(f.config.batchPosition, 0U);
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Settings Read OK");
    EXPECT_TRUE(f.w["MemoryWriteButton"].enabled);
    EXPECT_TRUE(f.w["MemoryFileSaveButton"].enabled);
    EXPECT_TRUE(f.w["MemoryReadButton"].enabled);
    EXPECT_EQ(f.w["MemoryESMAlarmEdit"].text, "650");
    EXPECT_EQ(f.w["MemoryPSUWarningEdit"].text, "600");
    EXPECT_EQ(f.w["MemoryUnitTimeEdit"].text, "123456");
    EXPECT_EQ(f.w["MemoryESMAlarmEdit"].fill, state::kWhite);
    EXPECT_TRUE(f.inputs.humidityMonitorEnabled); // setting 35 read as 350
    EXPECT_TRUE(f.op.alarms.thresholdsKnown());
}

TEST(MemorySettings, ThresholdsReachTheWarningTextsOnlyAfterTheAutomaticReadCompletes) {
    MemoryFixture f;
    f.held = {{2, 655}};
    f.op.status.esmTemperatureText = "61.3\xC2\xB0"
                                     "C";
    f.inputs.firmwareVersion = 66;
    // The alarm answer starts the automatic read on its first arrival, and the threshold text
    // waits until that read completes.
    const std::size_t before = f.hooks.written.size();
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x01, 0x00});
    EXPECT_TRUE(f.memory.batchReadRunning());
    EXPECT_EQ(f.op.alarms.warningList().at(0).find("Alarm occurs"), std::string::npos);

    f.answerSettings(f.hooks.written.size() > before ? f.sent() : f.nextSent());
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x01, 0x00});
    // Setting 2, held as 655, shows as 65.5 once the read is done.
    EXPECT_NE(f.op.alarms.warningList().at(0).find("Alarm occurs at 65.5"), std::string::npos);

    // Once per run: a later alarm answer (after a reconnection too) starts no second read.
    f.respond(Command::GetAlarms, {0x03, 0x00, 0x01, 0x00});
    EXPECT_FALSE(f.memory.batchReadRunning());
}

TEST(MemorySettings, BatchWriteColoursEachFieldByItsResultThenWritesTheModel) {
    MemoryFixture f;
    f.readAll();
    f.op.version.versionString = "AB";
    f.refused = {9};
    f.memory.editText("MemoryESMAlarmEdit", "12345"); // four characters: 1234
    EXPECT_EQ(f.config.values[2], 1234);
    f.memory.editText("MemoryPSUWarningEdit", "95");

    f.memory.writeClicked();
    ASSERT_EQ(f.dialogs.asked.size(), 1U);
    // The confirmation lists only the fields changed since the last read. Indexes 2 and 9 were not
    // held, so they read 20 and 90.
    EXPECT_EQ(f.dialogs.asked[0], (std::vector<std::string>{"ESM Temperature Alarm: 20 -> 1234",
                                                            "PSU Temperature Warning: 90 -> 95"}));
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Writing settings 1 of 14");

    const std::vector<int> written = f.answerSettings(f.nextSent());
    // The write visits the read list without 1, 7 and 35, which is 14 indexes, then sends the
    // version text as SetModel.
    EXPECT_EQ(written, (std::vector<int>{0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16}));
    EXPECT_EQ(f.after.code, link::code(Command::SetModel));
    EXPECT_EQ(f.after.payload.at(0), 'A');
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Settings Written with ERRORS");
    // Each field turns green when its write was accepted and red when it was refused, here index
    // 9.
    for (const auto& field : MemorySettings::kFields) {
        SCOPED_TRACE(std::string(field.edit));
        EXPECT_EQ(f.w[field.edit].fill, field.index == 9 ? state::kRed : state::kGreen);
    }
    EXPECT_EQ(f.w["MemoryVersionEdit"].fill, state::kRed);

    // What the laser accepted now counts as held; the refused value still differs. Declining
    // the question writes nothing.
    f.memory.editText("MemoryVersionEdit", "Q7 model");
    f.dialogs.confirm = false;
    f.memory.writeClicked();
    EXPECT_EQ(f.dialogs.asked.back(),
              (std::vector<std::string>{"PSU Temperature Warning: 90 -> 95"}));
    EXPECT_FALSE(f.memory.batchWriteRunning());
    // No setting write may follow a declined confirmation.
    EXPECT_NE(f.nextSent().code, link::code(Command::SetSetting));
}

TEST(MemorySettings, CancelAndLinkLossEndTheBatchAndIgnoreTheLateAnswer) {
    for (const bool byLink : {false, true}) {
        SCOPED_TRACE(byLink ? "link lost" : "cancelled");
        MemoryFixture f;
        f.memory.startBatchRead();
        // Three answers leave the read of index 3 on the wire when the batch ends.
        f.answerSettings(f.nextSent(), 3);
        ASSERT_TRUE(f.memory.batchReadRunning());
        byLink ? f.memory.linkLost() : f.memory.cancelClicked();
        EXPECT_FALSE(f.memory.batchReadRunning());
        EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Settings read cancelled");
        EXPECT_TRUE(f.w["MemoryReadButton"].enabled);
        EXPECT_FALSE(f.w["MemoryWriteButton"].enabled);

        // The answer to the request already on the wire changes nothing further.
        const std::size_t before = f.hooks.written.size();
        // The late answer to the read of index 3.
        f.respond(Command::GetSetting, {3, 1, 0, 0, 0, 0});
        for (std::size_t i = before; i < f.hooks.written.size(); ++i) {
            EXPECT_NE(f.hooks.written[i][2], link::code(Command::GetSetting));
        }
        EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Settings read cancelled");
    }
}

// The batches yield the link to the user's requests and resume after them: the user's Get and
// Set Setting and login go out with their own parameters, their answers stay on the panels, and
// the batch still visits every index of its own.
TEST(MemorySettings, TheUsersRequestsDuringABatchReadGoOutAndTheBatchResumes) {
    MemoryFixture f;
    f.held = {{14, 3000}};
    f.memory.startBatchRead();
    std::vector<int> read = f.answerSettings(f.nextSent(), 3);
    ASSERT_EQ(f.after.code, link::code(Command::GetSetting)); // the batch's read of 3 is out

    // The supervisor target sends the answers to the user's requests to the supervisor panels.
    f.config.displayTarget = SettingTarget::Supervisor;
    f.config.getSetting(14);
    f.config.setSetting(14, 2222);
    f.poll.requestLogin("1357");
    // The panel is blanked, so the check at the end shows it was refilled by the user's read.
    f.windows.supervisor["SuperGetSettingValuePanel1"].text = "------";

    // The laser answers the batch's read; the user's three requests go next, in order.
    f.respond(Command::GetSetting, {3, 30, 0, 0, 0, 0});
    read.push_back(3);
    test::LaserFixture::Sent s = f.sent();
    EXPECT_EQ(s.code, link::code(Command::GetSetting));
    EXPECT_EQ(s.payload.at(0), 14);
    // 3000 is 0x0BB8, sent low byte first.
    f.respond(Command::GetSetting, {14, 0xB8, 0x0B, 0, 0, 0}); // 3000
    s = f.skipTo(Command::SetSetting);
    EXPECT_EQ(s.code, link::code(Command::SetSetting));
    // The index, then 2222 (0x08AE), low byte first.
    EXPECT_EQ(Bytes(s.payload.begin(), s.payload.begin() + 5), (Bytes{14, 0xAE, 0x08, 0, 0}));
    f.respond(Command::SetSetting, {0});
    s = f.skipTo(Command::Login);
    EXPECT_EQ(s.code, link::code(Command::Login));
    EXPECT_EQ(Bytes(s.payload.begin(), s.payload.begin() + 4), (Bytes{'1', '3', '5', '7'}));
    f.respond(Command::Login, {1, 0, 0, 0});

    // Then the batch again, from where it yielded.
    const std::vector<int> rest = f.answerSettings(f.skipTo(Command::GetSetting));
    read.insert(read.end(), rest.begin(), rest.end());
    EXPECT_EQ(read, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 35}));
    EXPECT_EQ(f.after.code, link::code(Command::GetVersion));
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Settings Read OK");
    // The panels show the answers to what the user asked, not the batch's last read.
    EXPECT_EQ(f.windows.supervisor["SuperGetSettingValuePanel1"].text, "3000");
    EXPECT_EQ(f.windows.supervisor["SuperSetSettingStatusPanel"].text,
              state::lookupMessage(state::msg::SettingModifiedOk, f.settings));
}

TEST(MemorySettings, AUsersSetSettingDuringABatchWriteGoesOutAndCountsOnlyForTheUser) {
    MemoryFixture f;
    f.readAll();
    f.op.version.versionString = "Q7 model";
    // Only the user's setting 99 is refused; the batch's own indexes are all accepted.
    f.refused = {99};
    f.memory.writeClicked();
    std::vector<int> written = f.answerSettings(f.nextSent(), 2); // 0 and 2 written
    // The user's write is queued while the batch's write of 3 is on the wire.
    f.config.setSetting(99, 5);
    // The answer to the batch's write of 3, then the user's write of 99, refused.
    written.push_back(3);
    f.respond(Command::SetSetting, {0});
    test::LaserFixture::Sent s = f.sent();
    ASSERT_EQ(s.code, link::code(Command::SetSetting));
    EXPECT_EQ(s.payload.at(0), 99);
    // Status 2 refuses the user's write, and the panel shows the out-of-range message.
    f.respond(Command::SetSetting, {2});
    const std::string refusal = f.windows.supervisor["SuperSetSettingStatusPanel"].text;

    const std::vector<int> rest = f.answerSettings(f.skipTo(Command::SetSetting));
    written.insert(written.end(), rest.begin(), rest.end());
    EXPECT_EQ(written, (std::vector<int>{0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16}));
    EXPECT_EQ(f.after.code, link::code(Command::SetModel));
    // The user's refusal must not colour any batch field.
    for (const auto& field : MemorySettings::kFields) {
        SCOPED_TRACE(std::string(field.edit));
        EXPECT_EQ(f.w[field.edit].fill, state::kGreen) << "the user's refusal is not the batch's";
    }
    EXPECT_EQ(refusal, state::lookupMessage(state::msg::ParameterOutOfRange, f.settings));
    EXPECT_EQ(f.windows.supervisor["SuperSetSettingStatusPanel"].text, refusal);
}

struct MemoryFiles : MemoryFixture {
    // One directory per test name; the destructor removes it.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("flc_memsettings_" +
         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    MemoryFiles() { std::filesystem::create_directories(dir); }
    ~MemoryFiles() { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    void write(const std::string& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

/// A GetVersion answer naming the laser by `model`.
Bytes versionAnswer(const std::string& model) {
    // A 111-byte answer with the model text at the start and zeros after it.
    Bytes p(111, 0);
    std::copy(model.begin(), model.end(), p.begin());
    p[100] = 66; // firmware
    return p;
}

TEST(MemorySettings, AVersionTextGivenByFileOrTypingIsWrittenThoughTheLasersAnswerComesLater) {
    const std::string laserModel = "Q7050W 111111";
    const std::string fileModel = "Q7050W 456789";
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "loaded");
        MemoryFiles f;
        // An answer before the read sets the laser's own version text.
        f.respond(Command::GetVersion, versionAnswer(laserModel));
        f.readAll();
        ASSERT_EQ(f.after.code, link::code(Command::GetVersion));
        if (typed) {
            f.memory.editText("MemoryVersionEdit", fileModel);
        } else {
            MemoryImage image;
            image.values = f.config.values;
            image.version = fileModel;
            ASSERT_EQ(MemoryFile::save(f.path("m.bin"), image), MemoryFile::Status::Ok);
            f.dialogs.open = f.path("m.bin");
            f.memory.loadClicked();
            ASSERT_EQ(f.w["MemoryStatusPanel"].text, "File loaded OK");
        }
        // The read's closing version answer arrives after the text was given.
        f.respond(Command::GetVersion, versionAnswer(laserModel));
        EXPECT_EQ(f.op.version.versionString, laserModel);
        // The given text outlives the laser's later answer: versionText keeps it while op.version
        // keeps the laser's.
        EXPECT_EQ(f.memory.versionText(), fileModel);

        f.memory.writeClicked();
        EXPECT_EQ(f.w["MemoryVersionEdit"].text, fileModel) << "the edit shows what is written";
        f.answerSettings(f.nextSent());
        ASSERT_EQ(f.after.code, link::code(Command::SetModel));
        EXPECT_EQ(std::string(f.after.payload.begin(),
                              std::find(f.after.payload.begin(), f.after.payload.end(), 0)),
                  fileModel);
        EXPECT_EQ(f.w["MemoryStatusPanel"].text, "Settings Written OK");

        f.dialogs.save = f.path("out.bin");
        f.memory.saveClicked();
        // The saved file carries the given text, not the laser's.
        EXPECT_EQ(MemoryFile::load(f.path("out.bin")).image.version, fileModel);

        // A new read takes the laser's values, and its text with them.
        f.memory.startBatchRead();
        EXPECT_EQ(f.memory.versionText(), laserModel);
    }
}

TEST(MemorySettings, SaveAndLoadRoundTripAllValuesAndRememberTheNames) {
    MemoryFiles f;
    f.readAll();
    f.config.values[77] = -5; // not shown, still saved
    f.op.version.versionString = "Q7 500";
    f.dialogs.save = f.path("a.bin");
    f.memory.saveClicked();
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "File Saved OK");
    // The chosen file name is remembered in the settings block.
    EXPECT_EQ(f.settings.text(state::SettingsBlock::MemorySaveFileName, 300), f.path("a.bin"));
    const auto saved = f.config.values;

    // The values and the laser's text are cleared, so the load must restore them by itself.
    f.config.values = {};
    f.op.version.versionString.clear();
    f.dialogs.open = f.path("a.bin");
    f.memory.loadClicked();
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "File loaded OK");
    EXPECT_EQ(f.config.values, saved);
    EXPECT_EQ(f.memory.versionText(), "Q7 500");
    EXPECT_EQ(f.op.version.versionString, "") << "the laser's own text stays the laser's";
    EXPECT_EQ(f.w["MemoryVersionEdit"].text, "Q7 500");
    EXPECT_EQ(f.w["MemoryESMAlarmEdit"].text, "20");
    EXPECT_EQ(f.settings.text(state::SettingsBlock::MemoryLoadFileName, 300), f.path("a.bin"));

    f.dialogs.save = f.path("missing/dir/b.bin");
    f.memory.saveClicked();
    // A save that cannot open its path reports it with the path.
    EXPECT_EQ(f.w["MemoryStatusPanel"].text,
              "Could not open file " + f.path("missing/dir/b.bin") + " ");
}

TEST(MemorySettings, BadFilesChangeNoValuesAndNeverEnableWriting) {
    MemoryImage image;
    image.values[2] = 999;
    const Bytes good = MemoryFile::encode(image);
    Bytes corrupt = good;
    // Flipping a bit in value 2 keeps the size right but breaks the checksum.
    corrupt[8] ^= 1;
    Bytes foreign = good;
    // Filling the whole version field removes its terminator.
    std::fill(foreign.begin() + 400, foreign.begin() + 452, std::uint8_t{'x'});
    struct Case {
        const char* name;
        std::optional<Bytes> bytes; // none: no such file
        std::string status;
        bool buttonsDisabled;
    };
    // Only a bad checksum disables writing and saving; the other failures leave the buttons as the
    // earlier read set them.
    const Case cases[] = {
        {"bad checksum", corrupt, "File has bad checksum!", true},
        {"short", Bytes(good.begin(), good.begin() + 100),
         "File too short for memory settings (456 bytes): ", false},
        {"long",
         [&] {
             Bytes b = good;
             b.resize(600);
             return b;
         }(),
         "File too long for memory settings (456 bytes): ", false},
        {"foreign", foreign, "Not a memory settings file: ", false},
        {"missing", std::nullopt, "Could not open file ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles f;
        f.readAll();
        const auto before = f.config.values;
        const std::string p = f.path("x.bin");
        if (c.bytes) {
            f.write(p, *c.bytes);
        }
        f.dialogs.open = p;
        f.memory.loadClicked();
        // Only the start of the status is compared, as the rest carries the path.
        EXPECT_EQ(f.w["MemoryStatusPanel"].text.rfind(c.status, 0), 0U)
            << f.w["MemoryStatusPanel"].text;
        // Whatever the failure, the values read before the load stay as they were.
        EXPECT_EQ(f.config.values, before);
        EXPECT_EQ(f.w["MemoryWriteButton"].enabled, !c.buttonsDisabled);
        EXPECT_EQ(f.w["MemoryFileSaveButton"].enabled, !c.buttonsDisabled);
    }
}

TEST(MemorySettings, CancelledDialogsDoNothing) {
    MemoryFixture f;
    // The dialogs' names are empty by default, so both clicks meet a cancelled dialog.
    f.w["MemoryStatusPanel"].text = "before";
    f.memory.loadClicked();
    f.memory.saveClicked();
    EXPECT_EQ(f.w["MemoryStatusPanel"].text, "before");
}

} // namespace
} // namespace flc::service
