/*
 * Tests the event logger and its line helpers over LoggerFixture's fake storage, clock and
 * windows, plus one test on the real file system. Each EventLogger tick checks the link, the
 * settings and the laser status, then creates or reopens the month's log file. It appends stamped
 * CR LF lines for flag changes, for state changes under the chosen state option, and for
 * temperatures on an interval. On reopening, LogReadBack reads the last recorded flags and state
 * from the file, so only differences get written. A failure of the folder, the open, the rewind or
 * an append stops logging with one message, and the options window's widgets follow the logger's
 * state.
 */
#include "LoggerFixture.h"
#include "logging/LogLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace flc::logging {
namespace {

using state::SettingsBlock;
using test::LoggerFixture;
using State = EventLogger::State;

// The stamp and separator the fixture's clock puts in front of every line in these tests.
const std::string kStamp = "13 07:45:09 = ";
constexpr core::Millis kMinute = 60'000;

// The lines from index from onward, for checking only what one step appended.
std::vector<std::string> after(const std::vector<std::string>& all, std::size_t from) {
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

TEST(EventLogger, FirstStartWritesCreatedEveryFlagInCheckOrderAndTheState) {
    LoggerFixture f;
    f.enableLogging();
    f.status.alarmFlags[laser::MemoryChecksumAlarm] = true;
    f.status.alarmFlags[laser::BdoShortCircuitAlarm] = true;
    f.status.alarmFlags[laser::HumidityWarning] = true;
    f.status.laserState = 1;
    f.logger.tick(0);

    ASSERT_EQ(f.logger.state(), State::Active);
    EXPECT_EQ(f.logger.filePath(), LoggerFixture::kPath);
    std::vector<std::string> want = {kStamp + "File, Created"};
    // One line per flag in kCheckOrder order: indexes below 16 are written as Alarm and the rest
    // as Warning, each followed by ON or OFF and the flag's name.
    for (const std::size_t i : lines::kCheckOrder) {
        want.push_back(kStamp + (i < 16 ? "Alarm, " : "Warning, ") +
                       (f.status.alarmFlags[i] ? "ON " : "OFF ") +
                       std::string(lines::kFlagNames[i]));
    }
    want.push_back(kStamp + "State, IDLE");
    EXPECT_EQ(f.lines(), want);
    // BDO Short is compared before BDO Open; the file says so.
    EXPECT_EQ(f.lines()[6], kStamp + "Alarm, ON BDO Short");
    EXPECT_EQ(f.lines()[7], kStamp + "Alarm, OFF BDO Open");
    // The panel reads Initialising after the creation tick and changes on the next tick.
    EXPECT_EQ(f.w["StatusPanel"].text, "Initialising");

    // The next ticks write only differences.
    f.logger.tick(16);
    EXPECT_EQ(f.lines().size(), want.size());
    EXPECT_EQ(f.w["StatusPanel"].text, "Logging data to file");
    f.status.alarmFlags[laser::MemoryChecksumAlarm] = false;
    // Clearing one flag appends exactly one OFF line.
    f.logger.tick(32);
    EXPECT_EQ(f.lines().back(), kStamp + "Alarm, OFF Memory");
    EXPECT_EQ(f.lines().size(), want.size() + 1);
}

TEST(EventLogger, AnAlarmStateAtCreationStillGetsItsStateLine) {
    LoggerFixture f;
    f.enableLogging();
    // State 9 is written as ALARM.
    f.status.laserState = 9;
    f.logger.tick(0);
    EXPECT_EQ(f.lines().back(), kStamp + "State, ALARM");
}

TEST(EventLogger, WaitsForFivePollsBeforeStarting) {
    LoggerFixture f;
    f.enableLogging();
    // Four polls keep the logger Waiting without touching storage; the fifth starts it.
    f.link.statusPollCount = 4;
    f.logger.tick(0);
    EXPECT_EQ(f.logger.state(), State::Waiting);
    EXPECT_TRUE(f.storage.files.empty());
    f.link.statusPollCount = 5;
    f.logger.tick(16);
    EXPECT_EQ(f.logger.state(), State::Active);
}

TEST(EventLogger, ReopenedFileContinuesFromItsLastRecordedValues) {
    LoggerFixture f;
    f.enableLogging();
    // With every state logged, state 3 read back from the file must match the status exactly.
    f.settings.setU8(SettingsBlock::LogAllStates, 1);
    // Read back, the file's last values are Memory ON, the RIC BDO alarm ON, Humidity OFF and
    // state SWITCH OPEN (3). The status set below matches them, so reopening writes only Opened.
    f.storage.files[LoggerFixture::kPath] = "01 00:00:00 = File, Created\r\n"
                                            "01 00:00:00 = Alarm, OFF Memory\r\n"
                                            "02 10:00:00 = Alarm, ON Memory\r\n"
                                            "02 10:00:00 = Alarm, ON RIC BDO\r\n"
                                            "02 10:00:00 = Warning, ON Humidity\r\n"
                                            "02 10:00:01 = Warning, OFF Humidity\r\n"
                                            "02 10:00:01 = State, SWITCH OPEN\r\n"
                                            "02 10:00:02 = File, Closed - GUI Closed\r\n";
    const std::size_t before = f.lines().size();
    f.status.alarmFlags[laser::MemoryChecksumAlarm] = true;
    f.status.alarmFlags[laser::BdoTemperatureAlarm] = true;
    f.status.laserState = 3;
    // Every other flag is off, as the file holds them (never written reads as off).
    f.logger.tick(0);

    EXPECT_EQ(f.logger.recorded().state, 3);
    EXPECT_TRUE(f.logger.recorded().flags[laser::BdoTemperatureAlarm]);
    EXPECT_EQ(after(f.lines(), before), std::vector<std::string>{kStamp + "File, Opened"});

    f.status.alarmFlags[laser::MemoryChecksumAlarm] = false;
    f.logger.tick(16);
    EXPECT_EQ(after(f.lines(), before),
              (std::vector<std::string>{kStamp + "File, Opened", kStamp + "Alarm, OFF Memory"}));
}

TEST(LogReadBack, LinesAndWhatTheyRecord) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t flag;
        bool on;
        int state;
    };
    const std::string kLong(400, 'x');
    // Lines read as "stamp = Kind, SWITCH Name". A line feed ends each line, a carriage return
    // before it is dropped, and finish takes a last line without one. A later line overrides an
    // earlier one, any switch but OFF means on, and names must match exactly, case included. Lines
    // that are short, lack a comma, end at the comma, report temperatures or run too long change
    // nothing; the over-long State line is skipped, but the Memory line after it still counts.
    const Case cases[] = {
        {"alarm on", "01 00:00:00 = Alarm, ON Memory\r\n", laser::MemoryChecksumAlarm, true, 0},
        {"no CR", "01 00:00:00 = Alarm, ON Memory\n", laser::MemoryChecksumAlarm, true, 0},
        {"last line without LF", "01 00:00:00 = Alarm, ON Memory", laser::MemoryChecksumAlarm, true,
         0},
        {"later line wins", "01 00:00:00 = Alarm, ON Memory\r\n01 00:00:01 = Alarm, OFF Memory\r\n",
         laser::MemoryChecksumAlarm, false, 0},
        {"warning of the same name is another flag", "01 00:00:00 = Warning, ON RIC BDO\r\n",
         laser::BdoTemperatureWarning, true, 0},
        {"alarm of the same name", "01 00:00:00 = Alarm, ON RIC BDO\r\n",
         laser::BdoTemperatureAlarm, true, 0},
        {"any switch but OFF is on", "01 00:00:00 = Alarm, XX Memory\r\n",
         laser::MemoryChecksumAlarm, true, 0},
        {"names match exactly", "01 00:00:00 = Alarm, ON memory\r\n", laser::MemoryChecksumAlarm,
         false, 0},
        {"state", "01 00:00:00 = State, SWITCH CYCLE REQ\r\n", 0, false, 4},
        {"state needs the whole text", "01 00:00:00 = State, SWITCH\r\n", 0, false, 0},
        {"short line", "01 = State, ALARM\r\n", 0, false, 0},
        {"no comma", "01 00:00:00 = State ALARM\r\n", 0, false, 0},
        {"comma at the end", "01 00:00:00 = State,\r\n", 0, false, 0},
        {"temperature changes nothing", "01 00:00:00 = Temperature, PSU 30.0\r\n", 0, false, 0},
        {"degree sign in either form: the lines after still count",
         "01 00:00:00 = Temperature, PSU 30.0\xB0"
         "C\r\n01 00:00:00 = Temperature, ESM 30.0\xC2\xB0"
         "C\r\n01 00:00:01 = Alarm, ON Memory\r\n01 00:00:01 = State, ALARM\r\n",
         laser::MemoryChecksumAlarm, true, 5},
        {"over-long line skipped whole",
         "01 00:00:00 = State, ALARM" + kLong + "\r\n01 00:00:00 = Alarm, ON Memory\r\n",
         laser::MemoryChecksumAlarm, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Recorded per case: every flag off and state 0 until a line says otherwise.
        Recorded r;
        LogReadBack reader(r);
        // Split across reads to catch a line buffer that forgets its start.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        // Splitting the bytes across two feeds checks that a line started in one feed is finished
        // in the next.
        const std::size_t half = c.bytes.size() / 2;
        reader.feed({bytes, half});
        reader.feed({bytes + half, c.bytes.size() - half});
        reader.finish();
        EXPECT_EQ(r.flags[c.flag], c.on);
        EXPECT_EQ(r.state, c.state);
    }
}

TEST(EventLogger, StateOptions) {
    struct Case {
        const char* name;
        std::size_t option;
        std::vector<std::uint8_t> states;
        std::vector<std::string> written;
    };
    // With merged states (LogStates), emit and idle count as one state, so idle, emit, idle writes
    // nothing, and going from alarm to emit writes IDLE. With every state (LogAllStates), emit is
    // written as EMIT. Codes 7 and 9 both read ALARM, so the second writes nothing, and state 4 is
    // written as a cycle request in both modes.
    const Case cases[] = {
        {"merged: idle, emit, idle", SettingsBlock::LogStates, {1, 0, 2, 1}, {}},
        {"merged: idle then key off", SettingsBlock::LogStates, {1, 3}, {"State, SWITCH OPEN"}},
        {"merged: alarm back to emit",
         SettingsBlock::LogStates,
         {9, 0},
         {"State, ALARM", "State, IDLE"}},
        {"all: alarm codes 7 then 9", SettingsBlock::LogAllStates, {7, 9}, {"State, ALARM"}},
        {"all: idle, emit", SettingsBlock::LogAllStates, {1, 0}, {"State, EMIT"}},
        // State 4 is the key switch cycle request, not an alarm state.
        {"all: cycle request, then an alarm",
         SettingsBlock::LogAllStates,
         {4, 6},
         {"State, SWITCH CYCLE REQ", "State, ALARM"}},
        {"merged: cycle request, then an alarm",
         SettingsBlock::LogStates,
         {4, 5},
         {"State, SWITCH CYCLE REQ", "State, ALARM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerFixture f;
        f.enableLogging();
        // Creation records IDLE, so the first state in each list is compared with IDLE; the option
        // is set only after creation.
        f.status.laserState = 1; // creation records IDLE
        f.logger.tick(0);
        f.settings.setU8(c.option, 1);
        const std::size_t before = f.lines().size();
        core::Millis t = 16;
        for (const std::uint8_t s : c.states) {
            f.status.laserState = s;
            f.logger.tick(t += 16);
        }
        std::vector<std::string> want;
        for (const auto& l : c.written) {
            want.push_back(kStamp + l);
        }
        EXPECT_EQ(after(f.lines(), before), want);
    }
}

TEST(EventLogger, TemperaturesOnTheWholeMinuteInterval) {
    LoggerFixture f;
    f.enableLogging();
    f.settings.setU8(SettingsBlock::LogTemperatures, 1);
    f.status.psuTemperatureText = "31.5\xC2\xB0"
                                  "C";
    f.status.bdoTemperatureText = "OR";
    const core::Millis up = 5'000;
    f.logger.tick(up);
    const std::size_t before = f.lines().size();

    // Temperatures are due each whole interval after the first tick at 5 s, and the interval in
    // effect here is 15 minutes. Nothing is written at one millisecond short, six lines at 15
    // minutes, and six more at 30.
    f.logger.tick(up + 15 * kMinute - 1);
    EXPECT_EQ(f.lines().size(), before);
    f.logger.tick(up + 15 * kMinute);
    // The degree sign as the single byte 0xB0 in the file; the screen keeps UTF-8.
    const std::vector<std::string> want = {kStamp + "Temperature, PSU 31.5\xB0"
                                                    "C",
                                           kStamp + "Temperature, ESM ",
                                           kStamp + "Temperature, OSM ",
                                           kStamp + "Temperature, OSM OPT ",
                                           kStamp + "Temperature, AMBIENT ",
                                           kStamp + "Temperature, BDO OR"};
    EXPECT_EQ(after(f.lines(), before), want);
    f.logger.tick(up + 30 * kMinute - 1);
    EXPECT_EQ(f.lines().size(), before + 6);
    f.logger.tick(up + 30 * kMinute);
    EXPECT_EQ(f.lines().size(), before + 12);
}

TEST(LogLines, TemperatureReadingsInTheFilesByteForm) {
    const struct {
        const char* name;
        std::string shown;
        std::string written;
    } cases[] = {
        {"degree sign",
         "31.5\xC2\xB0"
         "C",
         "31.5\xB0"
         "C"},
        {"nine characters are nine bytes",
         "-1000.0\xC2\xB0"
         "C",
         "-1000.0\xB0"
         "C"},
        {"cut after nine characters",
         "12345678.9\xC2\xB0"
         "C",
         "12345678."},
        {"out of range", "OR", "OR"},
        {"empty", "", ""},
        {"already a single byte",
         "20.0\xB0"
         "C",
         "20.0\xB0"
         "C"},
        {"other Latin-1 letter", "\xC3\xA9", "\xE9"},
        {"no single byte for it: kept", "20\xE2\x84\x83", "20\xE2\x84\x83"},
        {"lead byte at the end", "20\xC2", "20\xC2"},
        {"lead byte without its follower",
         "20\xC2"
         "C",
         "20\xC2"
         "C"},
    };
    // The file form turns each two-byte UTF-8 sequence for a Latin-1 character into its single
    // byte and cuts the reading after nine characters, so "12345678.9°C" keeps "12345678.". Bytes
    // it cannot convert are kept unchanged, such as a three-byte character or a lead byte without
    // a valid follower.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines::temperatureLine("13 07:45:09", "OSM OPT", c.shown),
                  kStamp + "Temperature, OSM OPT " + c.written + "\r\n");
    }
}

TEST(EventLogger, IntervalEditTexts) {
    // Typed text is read as decimal, as hex with 0x, or as octal with a leading 0 (so 010 is 8),
    // with surrounding spaces allowed, and clamped to 5 to 1440. Empty, non-numeric or
    // trailing-garbage text stores 15, and an overflowing number stores 1440.
    const struct {
        const char* typed;
        std::int32_t stored;
    } cases[] = {{"1440", 1440},
                 {"3", 5},
                 {"2000", 1440},
                 {"0x10", 16},
                 {"", 15},
                 {"abc", 15},
                 {"010", 8},
                 {"-7", 5},
                 {" 60 ", 60},
                 {"12ab", 15},
                 {"99999999999999999999", 1440}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LoggerFixture f;
        // Typing and then entering stores the resulting value and rewrites the edit box with it.
        f.logger.intervalEdited(c.typed);
        f.logger.intervalEntered();
        EXPECT_EQ(f.settings.i32(SettingsBlock::LogTemperatureInterval), c.stored);
        EXPECT_EQ(f.w["LogTemperatureIntervalEdit"].text, std::to_string(c.stored));
    }
}

TEST(EventLogger, LinkLossClosesTheFileUntilTheLinkReturns) {
    LoggerFixture f;
    f.enableLogging();
    f.logger.tick(0);
    // A lost link closes the file with its reason and puts the logger in Waiting, without clearing
    // the enabled setting.
    f.link.noComms = true;
    f.link.statusPollCount = 0;
    f.logger.tick(16);
    EXPECT_EQ(f.lines().back(), kStamp + "File, Closed - Laser Shut down");
    EXPECT_EQ(f.logger.state(), State::Waiting);
    EXPECT_FALSE(f.logger.fileOpen());
    EXPECT_EQ(f.settings.u8(SettingsBlock::LoggingEnabled), 1); // a link loss keeps it on

    // A change made while the file is closed writes nothing yet; once the link is back, one tick
    // reopens the file and the next writes the difference.
    f.status.alarmFlags[laser::CoolantTemperatureAlarm] = true;
    const std::size_t closedAt = f.lines().size();
    f.logger.tick(32);
    EXPECT_EQ(f.lines().size(), closedAt);

    f.link.noComms = false;
    f.link.statusPollCount = 5;
    f.logger.tick(48); // reopens
    f.logger.tick(64); // compares
    EXPECT_EQ(after(f.lines(), closedAt),
              (std::vector<std::string>{kStamp + "File, Opened", kStamp + "Alarm, ON Humidity"}));
}

TEST(EventLogger, SwitchingOffKeepsTheFileOpenUntilTheProgramCloses) {
    LoggerFixture f;
    f.enableLogging();
    f.logger.tick(0);
    // Turning logging off changes the state and panel at once, is stored on the next tick, and
    // leaves the file open. The flag change after it writes no line, so the closing line is the
    // last one.
    f.logger.enableClicked(false);
    EXPECT_EQ(f.logger.state(), State::Disabled);
    EXPECT_EQ(f.w["StatusPanel"].text, "Logging disabled");
    f.logger.tick(16);
    EXPECT_EQ(f.settings.u8(SettingsBlock::LoggingEnabled), 0);
    EXPECT_TRUE(f.logger.fileOpen());
    f.status.alarmFlags[laser::MemoryChecksumAlarm] = true;
    f.logger.tick(32);
    f.logger.closeLog(lines::kGuiClosed);
    EXPECT_EQ(f.lines().back(), kStamp + "File, Closed - GUI Closed");
    EXPECT_FALSE(f.logger.fileOpen());
}

TEST(EventLogger, FailuresStopLoggingWithAMessage) {
    struct Case {
        const char* name;
        bool folderMissing;
        bool fileExists;
        bool failOpen;
        bool failRewind;
        int appendsBeforeFailure;
        std::string message;
        State state;
    };
    const std::string kWrite = "Error writing to log file. Logging is disabled.";
    // appendsBeforeFailure sets how many appends succeed before the rest are refused. 0 refuses
    // the Created or Opened line; 5 lets Created and four flag lines through. A missing folder
    // leads to SelectFolder and every other failure to Disabled.
    const Case cases[] = {
        // name, folder missing, file exists, open fails, rewind fails, appends before failure
        {"folder gone", true, false, false, false, -1,
         "Logging folder no longer exists. Logging is disabled.", State::SelectFolder},
        {"cannot open", false, false, true, false, -1,
         "Cannot open log file for writing. Logging is disabled.", State::Disabled},
        {"cannot rewind", false, true, false, true, -1,
         "Cannot rewind log file. Logging is disabled.", State::Disabled},
        {"created line refused", false, false, false, false, 0, kWrite, State::Disabled},
        {"a flag line refused", false, false, false, false, 5, kWrite, State::Disabled},
        {"opened line refused", false, true, false, false, 0, kWrite, State::Disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerFixture f;
        f.enableLogging();
        if (c.folderMissing) {
            f.storage.folders.clear();
        }
        if (c.fileExists) {
            f.storage.files[LoggerFixture::kPath] = "";
        }
        f.storage.failOpen = c.failOpen;
        f.storage.failRewind = c.failRewind;
        f.storage.appendsBeforeFailure = c.appendsBeforeFailure;
        f.logger.tick(0);
        ASSERT_EQ(f.messages.size(), 1U);
        EXPECT_EQ(f.messages[0].substr(0, c.message.size()), c.message);
        EXPECT_EQ(f.logger.state(), c.state);
        if (c.state == State::Disabled) {
            EXPECT_EQ(f.w["StatusPanel"].text, "Logging disabled");
            // The reason reaches the user with the file's name.
            EXPECT_NE(f.messages[0].find(LoggerFixture::kPath), std::string::npos);
        }
        // The tick after the failure stores logging as off.
        f.logger.tick(16);
        EXPECT_EQ(f.settings.u8(SettingsBlock::LoggingEnabled), 0);
    }
}

TEST(EventLogger, AFailedLineWhileLoggingStopsIt) {
    LoggerFixture f;
    f.enableLogging();
    f.logger.tick(0);
    // Every append fails from now on; the new ground fault line is refused and the storage's error
    // text ends up in the message.
    f.storage.appendsBeforeFailure = 0;
    f.status.alarmFlags[laser::GroundFaultAlarm] = true;
    f.logger.tick(16);
    ASSERT_EQ(f.messages.size(), 1U);
    EXPECT_EQ(f.messages[0].rfind("Error writing to log file. Logging is disabled.", 0), 0U);
    EXPECT_NE(f.messages[0].find("No space left on device"), std::string::npos);
    EXPECT_EQ(f.logger.state(), State::Disabled);
    EXPECT_FALSE(f.logger.fileOpen());
    // A later tick adds no second message.
    f.logger.tick(32);
    EXPECT_EQ(f.messages.size(), 1U); // said once, not every tick
}

TEST(EventLogger, OptionsWindowStates) {
    LoggerFixture f;
    // Without enableLogging the first tick leaves the logger Disabled, and the window shows the
    // options layout.
    f.logger.tick(0);
    ASSERT_EQ(f.logger.state(), State::Disabled);
    f.logger.tick(16);
    EXPECT_EQ(f.w["FolderButton"].text, "Change Folder");
    EXPECT_FALSE(f.w["DirectoryListBox"].visible);
    EXPECT_TRUE(f.w["OptionsPanel"].visible);
    EXPECT_TRUE(f.w["EnableSpeedButton"].enabled);
    EXPECT_EQ(f.w.height, EventLogger::kHeightOptions);
    EXPECT_EQ(f.w["DirectoryListBox"].text, LoggerFixture::kFolder);

    // Folder mode hides the options, shows the folder list and disables the enable button.
    f.logger.folderButtonClicked();
    f.logger.tick(32);
    EXPECT_EQ(f.w["FolderButton"].text, "Select Folder");
    EXPECT_EQ(f.w["StatusPanel"].text, "Changing Folder - logging disabled");
    EXPECT_TRUE(f.w["DirectoryListBox"].visible);
    EXPECT_FALSE(f.w["OptionsPanel"].visible);
    EXPECT_FALSE(f.w["EnableSpeedButton"].enabled);
    EXPECT_EQ(f.w.height, EventLogger::kHeightFolders);

    // Choosing a folder that does not exist disables the folder button.
    f.logger.folderChosen("/gone");
    f.logger.tick(48);
    EXPECT_EQ(f.w["StatusPanel"].text, "Folder does not exist - logging disabled");
    EXPECT_FALSE(f.w["FolderButton"].enabled);

    // An existing folder is accepted. Pressing the button again leaves folder mode with logging
    // still off, and enabling then starts logging at once in the new folder.
    f.storage.folders.insert("/other");
    f.logger.folderChosen("/other");
    f.logger.tick(64);
    f.logger.folderButtonClicked();
    EXPECT_EQ(f.logger.state(), State::Disabled);
    EXPECT_EQ(f.w["StatusPanel"].text, "Folder Changed - logging disabled");

    f.logger.enableClicked(true);
    EXPECT_EQ(f.logger.state(), State::Active);
    EXPECT_EQ(f.logger.filePath(), "/other/Q7 Fibre Laser 2026-12.txt");
}

TEST(EventLogger, StateCheckBoxesExcludeEachOtherAndTheIntervalFollowsTemperatures) {
    LoggerFixture f;
    // Checking one state option unchecks the other, both in settings and on screen.
    f.logger.logAllStatesClicked(true);
    f.logger.logStatesClicked(true);
    EXPECT_EQ(f.settings.u8(SettingsBlock::LogAllStates), 0);
    EXPECT_EQ(f.settings.u8(SettingsBlock::LogStates), 1);
    EXPECT_FALSE(f.w["LogAllStatesCheckBox"].down);
    f.logger.logAllStatesClicked(true);
    EXPECT_EQ(f.settings.u8(SettingsBlock::LogStates), 0);
    EXPECT_FALSE(f.w["LogStatesCheckBox"].down);

    f.logger.tick(0);
    EXPECT_FALSE(f.w["LogTemperatureIntervalEdit"].visible);
    f.logger.logTemperaturesClicked(true);
    for (const char* name : {"LogTempLabel", "LogTemperatureIntervalEdit", "MinutesLabel"}) {
        EXPECT_TRUE(f.w[name].visible) << name;
    }
}

TEST(LogLines, FileNameTakesTwentyFourModelCharactersMadeSafe) {
    // The name is the model cut to 24 characters, with characters unsafe in file names replaced by
    // _, then a space, the year and the two-digit month.
    EXPECT_EQ(lines::fileName("Q7 Fibre Laser", 2026, 3), "Q7 Fibre Laser 2026-03.txt");
    EXPECT_EQ(lines::fileName("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2026, 12),
              "ABCDEFGHIJKLMNOPQRSTUVWX 2026-12.txt");
    EXPECT_EQ(lines::fileName("Q7/50W:\"x\"", 2027, 1), "Q7_50W__x_ 2027-01.txt");
    // An empty model still leaves the leading space; a Latin-1 byte in the model is written as
    // UTF-8.
    EXPECT_EQ(lines::fileName("", 2027, 1), " 2027-01.txt");
    EXPECT_EQ(lines::fileName("\xB5m", 2027, 1), "\xC2\xB5m 2027-01.txt"); // Latin-1 to UTF-8
}

// The real file system: CR LF on disk, and a restart of the program continuing the file.
TEST(EventLoggerFiles, ARestartContinuesTheFileOnDisk) {
    // Three runs on one folder, each with a new logger on disk storage. The first creates and
    // closes the file. The second finds the memory alarm as recorded, so it writes only Opened and
    // stops without a closing line. The third reopens the file, writes that Memory went off, and
    // closes it.
    const auto dir =
        std::filesystem::temp_directory_path() / ("flc-logger-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto run = [&dir](bool memoryAlarm, bool closeAtEnd) {
        LoggerFixture f;
        FileLogStorage disk;
        // The logger under test is built here on real disk storage; the fixture supplies the
        // windows, settings, link, status, version and clock.
        EventLogger logger{f.windows, f.settings, {f.link, f.status, f.version}, disk, f.clock};
        // The folder is set before enableLogging.
        f.settings.setText(SettingsBlock::LoggingFolder, 303, dir.string());
        f.enableLogging();
        f.status.alarmFlags[laser::MemoryChecksumAlarm] = memoryAlarm;
        logger.tick(0);
        logger.tick(16);
        EXPECT_EQ(logger.state(), State::Active);
        if (closeAtEnd) {
            logger.closeLog(lines::kGuiClosed);
        }
    };
    run(true, true);
    run(true, false); // a crash: no closing line
    run(false, true);
    std::ifstream in(dir / "Q7 Fibre Laser 2026-12.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::string tail = kStamp + "File, Closed - GUI Closed\r\n" + kStamp +
                             "File, Opened\r\n" + kStamp + "File, Opened\r\n" + kStamp +
                             "Alarm, OFF Memory\r\n" + kStamp + "File, Closed - GUI Closed\r\n";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    EXPECT_EQ(s.rfind(kStamp + "File, Created\r\n", 0), 0U);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace flc::logging

namespace flc::logging {
namespace {

// What a support bundle takes: the month's file of the connected laser, logging or not.
TEST(EventLogger, CurrentFileIsKnownWithoutLoggingAndNeedsFolderAndModel) {
    test::LoggerFixture f;
    // currentFilePath answers from the folder and model alone, starting nothing and writing no
    // line; it is empty when there is no model or no folder.
    EXPECT_EQ(f.logger.currentFilePath(), test::LoggerFixture::kPath);
    EXPECT_NE(f.logger.state(), EventLogger::State::Active) << "asking starts nothing";
    EXPECT_TRUE(f.lines().empty());
    f.version.modelString.clear();
    EXPECT_EQ(f.logger.currentFilePath(), "");
    f.version.modelString = "Q7 Fibre Laser";
    f.settings.setText(state::SettingsBlock::LoggingFolder, 303, "");
    EXPECT_EQ(f.logger.currentFilePath(), "");
}

} // namespace
} // namespace flc::logging
