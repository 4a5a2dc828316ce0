/*
 * Drives LaserModel mostly with request frames built by the SimTestSupport helpers, and partly
 * with direct setters for the key switch, emission request, alarms, sensors and configuration.
 * Time is always passed in explicitly as milliseconds, so a query at a later time shows the state
 * machine, clocks and heating having advanced. Each test reads raw payload bytes at fixed offsets,
 * checking the state nibble, result codes, little- or big-endian values and the refusals that
 * depend on access level, firmware, key state or control mode. Most tests build a fresh model so
 * that settings, login level and attempt counts start from their defaults.
 */
#include "LaserModel.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace q7sim {
namespace {

using flc::link::Command;
using test::Bytes;
using test::payloadOf;
using test::request;
using test::stateNibble;

// Turns a LaserState into the number the status byte carries in its upper nibble.
constexpr auto kState = [](LaserState s) { return static_cast<std::uint8_t>(s); };

// Reads four bytes starting at `at`, least significant first; {0xE8, 0x03, 0, 0} gives 1000.
// Indexing is unchecked, so the payload must hold at+4 bytes.
std::uint32_t le32(const Bytes& p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16) |
           (static_cast<std::uint32_t>(p[at + 3]) << 24);
}
// Same as le32 but most significant byte first, the order the clock command uses.
std::uint32_t be32(const Bytes& p, std::size_t at) {
    return (static_cast<std::uint32_t>(p[at]) << 24) |
           (static_cast<std::uint32_t>(p[at + 1]) << 16) |
           (static_cast<std::uint32_t>(p[at + 2]) << 8) | static_cast<std::uint32_t>(p[at + 3]);
}

// Sends the first four characters of code as a Login and checks the outcome byte. It returns the
// level the laser reports afterwards (payload byte 0), and `code` must have at least four
// characters.
std::uint8_t loginLevel(LaserModel& m, const char* code, std::uint8_t expectedOutcome,
                        std::int64_t now = 0) {
    const Bytes p =
        payloadOf(m, Command::Login,
                  {static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
                   static_cast<std::uint8_t>(code[2]), static_cast<std::uint8_t>(code[3])},
                  now);
    EXPECT_EQ(p.at(1), expectedOutcome) << code;
    return p.at(0);
}

TEST(LaserModel, EveryCommandIsAnsweredWithItsTableLength) {
    for (const std::uint32_t firmware : {66U, 58U}) {
        LaserConfig config;
        config.firmware = firmware;
        LaserModel model(config);
        // Starts at 1 because code 0 is what error replies carry, as the old-firmware branch
        // shows.
        for (std::uint8_t code = 1; code < flc::link::kCommandCount; ++code) {
            const auto responses = model.receive(request(code), 0);
            ASSERT_EQ(responses.size(), 1U) << "code " << int{code};
            const Bytes& f = responses[0].frame;
            EXPECT_EQ(flc::link::checkResponse(f), flc::link::FrameCheck::Valid) << int{code};
            const std::uint8_t answeredCode = f.at(2);
            // A frame is the payload plus four bytes: f[0], the length in f[1], the code in f[2],
            // and a final checksum byte.
            EXPECT_EQ(f.size(), flc::link::responseLength(answeredCode) + 4U) << int{code};
            EXPECT_EQ(f.at(1), flc::link::responseLength(answeredCode)) << int{code};
            // Codes 30, 31 and 33 exist only from firmware 60. Firmware 58 answers them with an
            // error reply (code 0) whose first payload byte is NotSupported.
            const bool tooNew = code == 30 || code == 31 || code == 33;
            if (firmware < 60 && tooNew) {
                EXPECT_EQ(answeredCode, 0) << "old firmware does not know code " << int{code};
                EXPECT_EQ(f.at(3), static_cast<std::uint8_t>(LinkError::NotSupported));
            } else {
                EXPECT_EQ(answeredCode, code);
            }
        }
    }
}

TEST(LaserModel, KeySwitchAndEmissionDriveTheStateNibble) {
    LaserModel m;
    EXPECT_EQ(stateNibble(m, 0), kState(LaserState::Idle));
    const std::int32_t delay = m.setting(setting::kSafetyDelay);

    m.setEmissionRequest(true, 1000);
    // Emission requested at 1000: the laser stays in SafetyDelay up to 1000 + delay - 1 and emits
    // from 1000 + delay onwards.
    EXPECT_EQ(stateNibble(m, 1000), kState(LaserState::SafetyDelay));
    EXPECT_EQ(stateNibble(m, 1000 + delay - 1), kState(LaserState::SafetyDelay));
    const Bytes status = payloadOf(m, Command::GetStatus, {}, 1000 + delay);
    EXPECT_EQ(status[0] >> 4, kState(LaserState::Emitting));
    // The low two bits of status byte 0 are the emission and enabled outputs. Bit 1 of byte 1 is
    // active low.
    EXPECT_EQ(status[0] & 0x03, 0x03) << "emission and enabled outputs";
    EXPECT_EQ(status[1] & 0x02, 0) << "modulation gate active (low)";

    m.setKeySwitch(false, 10000);
    const Bytes off = payloadOf(m, Command::GetStatus, {}, 10000);
    EXPECT_EQ(off[0] >> 4, kState(LaserState::KeyOff));
    EXPECT_EQ(off[0] & 0x03, 0) << "no emission, not enabled";
    // Bit 6 of status byte 1 follows the key switch and reads 0 with the key off.
    EXPECT_EQ(off[1] & 0x40, 0) << "key switch bit";

    // Key back on with emission still requested: the safety delay runs again.
    m.setKeySwitch(true, 20000);
    EXPECT_EQ(stateNibble(m, 20000), kState(LaserState::SafetyDelay));
}

TEST(LaserModel, ClocksRunAndEmissionTimeCountsOnlyWhileEmitting) {
    LaserModel m;
    const Bytes before = payloadOf(m, Command::GetClock, {}, 0);
    const Bytes idle = payloadOf(m, Command::GetClock, {}, 86400000);
    // 86 400 000 ms is exactly 86 400 s of power-on time in bytes 0 to 3. The emission counter in
    // bytes 4 to 7 does not move while idle.
    EXPECT_EQ(be32(idle, 0) - be32(before, 0), 86400U) << "power-on time, big-endian";
    EXPECT_EQ(be32(idle, 4), be32(before, 4));

    m.setEmissionRequest(true, 86400000);
    // Emission time counts from the end of the safety delay, so 60 000 ms later adds exactly 60 s.
    const std::int64_t emitting = 86400000 + m.setting(setting::kSafetyDelay);
    const Bytes after = payloadOf(m, Command::GetClock, {}, emitting + 60000);
    EXPECT_EQ(be32(after, 4) - be32(idle, 4), 60U);
}

TEST(LaserModel, HumidityAnswersReportMonitoringOffAndAMissingOpticalSensor) {
    LaserModel m;
    // Byte 1 of the reply is a status: 0 normal, 2 sensor not fitted, 1 monitoring switched off.
    EXPECT_EQ(payloadOf(m, Command::GetHumidity, {3}, 0).at(1), 0);
    m.setOpticalHumidityFitted(false);
    EXPECT_EQ(payloadOf(m, Command::GetHumidity, {3}, 0).at(1), 2);
    EXPECT_EQ(payloadOf(m, Command::GetHumidity, {5}, 0).at(1), 2);
    // Sensor 0 is not affected by the optical sensor being absent. It reports 1 only once
    // kHumidityMonitor is set to 0.
    EXPECT_EQ(payloadOf(m, Command::GetHumidity, {0}, 0).at(1), 0) << "the electronics module's";
    m.forceSetting(setting::kHumidityMonitor, 0);
    EXPECT_EQ(payloadOf(m, Command::GetHumidity, {0}, 0).at(1), 1);
}

TEST(LaserModel, SetPowerLimitsAndRefusals) {
    struct Case {
        const char* name;
        std::uint16_t value;
        std::uint8_t result;
        std::uint16_t held;
    };
    // The default limits are 100 to 1000 and the default set-point is 500. A refused value leaves
    // 500 in place, but 0 is accepted even though it is below the minimum.
    const Case cases[] = {
        {"in range", 456, 0, 456},     {"zero is always allowed", 0, 0, 0},
        {"below minimum", 99, 1, 500}, {"minimum", 100, 0, 100},
        {"maximum", 1000, 0, 1000},    {"above maximum", 1001, 2, 500},
    };
    for (const Case& c : cases) {
        LaserModel m;
        const auto lo = static_cast<std::uint8_t>(c.value & 0xFF);
        const auto hi = static_cast<std::uint8_t>(c.value >> 8);
        // The value goes out low byte first, and GetPower returns the held set-point in payload
        // bytes 1 and 2, also low byte first.
        EXPECT_EQ(payloadOf(m, Command::SetPower, {lo, hi}).at(0), c.result) << c.name;
        const Bytes power = payloadOf(m, Command::GetPower);
        EXPECT_EQ(power.at(1) | (power.at(2) << 8), c.held) << c.name;
    }

    LaserModel m;
    m.setExternalSetpoint(true, 0);
    EXPECT_EQ(payloadOf(m, Command::SetPower, {0x2C, 0x01}).at(0), 3) << "external set-point";
    EXPECT_EQ(payloadOf(m, Command::GetPower).at(0) & 0x04, 0x04) << "mode byte bit 2";
    m.setPlcControl(true, 0);
    // The external set-point is still on here, yet the result is 4, so PLC control is reported
    // ahead of it.
    EXPECT_EQ(payloadOf(m, Command::SetPower, {0x2C, 0x01}).at(0), 4) << "PLC control";

    LaserModel lowered;
    lowered.setPowerLimits(200, 800);
    // 0x0096 is 150, 0x0384 is 900 and 0x0190 is 400, checked against the lowered 200 to 800
    // range.
    EXPECT_EQ(payloadOf(lowered, Command::SetPower, {0x96, 0x00}).at(0), 1) << "150 < 200";
    EXPECT_EQ(payloadOf(lowered, Command::SetPower, {0x84, 0x03}).at(0), 2) << "900 > 800";
    EXPECT_EQ(payloadOf(lowered, Command::SetPower, {0x90, 0x01}).at(0), 0) << "400";
}

TEST(LaserModel, AlarmLatchesUntilClearedAndThenTheKeyMustBeCycled) {
    LaserModel m;
    const std::size_t logged = m.log().size();
    m.setAlarmCondition(alarm::kPsuFailure, true, 0);
    const Bytes status = payloadOf(m, Command::GetStatus, {}, 0);
    EXPECT_EQ(status[0] >> 4, kState(LaserState::Alarm));
    EXPECT_EQ(status[0] & 0x04, 0x04) << "alarm output";
    // Bit 0 of alarm byte 0 is the summary, so PSU failure shows as bit 2.
    EXPECT_EQ(payloadOf(m, Command::GetAlarms).at(0), 0x05) << "summary bit and PSU failure";

    // Result 2 means the condition is still present, so nothing is cleared.
    EXPECT_EQ(payloadOf(m, Command::ClearAlarms).at(0), 2) << "condition persists";
    m.setAlarmCondition(alarm::kPsuFailure, false, 100);
    // The alarm stays latched after the condition goes away, until ClearAlarms succeeds.
    EXPECT_EQ(stateNibble(m, 100), kState(LaserState::Alarm)) << "latched";
    EXPECT_EQ(payloadOf(m, Command::ClearAlarms, {}, 200).at(0), 0);
    EXPECT_EQ(payloadOf(m, Command::GetAlarms, {}, 200), (Bytes{0, 0, 0, 0}));
    // Clearing does not return to Idle directly: the key must go off and on first.
    EXPECT_EQ(stateNibble(m, 200), kState(LaserState::CycleKey));
    m.setKeySwitch(false, 300);
    m.setKeySwitch(true, 400);
    EXPECT_EQ(stateNibble(m, 400), kState(LaserState::Idle));
    EXPECT_GT(m.log().size(), logged) << "the alarm was logged";
}

TEST(LaserModel, FibreAlarmNeedsItsOwnClearCommand) {
    LaserModel m;
    // Results here: 1 for too low an access level, 9 for no fibre alarm present, 7 while the
    // failure persists. 0x81 is the summary bit plus bit 7 for output power failure.
    EXPECT_EQ(payloadOf(m, Command::ClearFibreAlarm).at(0), 1) << "operator may not";
    m.setAccessLevel(1);
    EXPECT_EQ(payloadOf(m, Command::ClearFibreAlarm).at(0), 9) << "nothing to clear";
    m.setAlarmCondition(alarm::kOutputPowerFail, true, 0);
    EXPECT_EQ(payloadOf(m, Command::GetAlarms).at(0), 0x81);
    EXPECT_EQ(payloadOf(m, Command::ClearFibreAlarm).at(0), 7) << "fibre still failed";
    m.setAlarmCondition(alarm::kOutputPowerFail, false, 0);
    // General clearing refuses with 3 while a fibre alarm is latched. Only ClearFibreAlarm
    // releases it, and then the key must be cycled.
    EXPECT_EQ(payloadOf(m, Command::ClearAlarms).at(0), 3) << "ClearAlarms refuses fibre alarms";
    EXPECT_EQ(payloadOf(m, Command::ClearFibreAlarm).at(0), 0);
    EXPECT_EQ(stateNibble(m, 0), kState(LaserState::CycleKey));
}

TEST(LaserModel, WarningsAreReportedButDoNotStopTheLaser) {
    LaserModel m;
    m.setWarningCondition(warning::kCoolingFailure, true, 0);
    // A warning sets 0x02 in byte 0 rather than the alarm summary bit, plus bit 6 of byte 3 for
    // cooling. The state stays Idle.
    EXPECT_EQ(payloadOf(m, Command::GetAlarms), (Bytes{0x02, 0, 0, 0x40}));
    EXPECT_EQ(stateNibble(m, 0), kState(LaserState::Idle));
    m.setWarningCondition(warning::kCoolingFailure, false, 0);
    EXPECT_EQ(payloadOf(m, Command::GetAlarms), (Bytes{0, 0, 0, 0}));
}

TEST(LaserModel, EmissionHeatsTheModulesUntilTheWarningLimit) {
    LaserModel m;
    // 0x03E8 is 1000, the full power limit, so heating is at its fastest.
    ASSERT_EQ(payloadOf(m, Command::SetPower, {0xE8, 0x03}).at(0), 0);
    const Bytes cold = payloadOf(m, Command::GetAnalogueChannel, {3}, 0);
    EXPECT_EQ(cold.at(0), 3);
    // Reply layout: channel number, unit code (1 for tenths of a degree), then the raw reading
    // little-endian in bytes 2 and 3.
    EXPECT_EQ(cold.at(1), 1) << "tenths of a degree";
    m.forceSetting(setting::kEsmWarning, 400); // 40.0 C
    m.setEmissionRequest(true, 0);
    const Bytes hot = payloadOf(m, Command::GetAnalogueChannel, {3}, 600000);
    const int coldRaw = cold[2] | (cold[3] << 8);
    const int hotRaw = hot[2] | (hot[3] << 8);
    // More than 80 tenths, i.e. over 8.0 degrees of rise in 600 000 ms, which is enough to pass
    // the 40.0 degree warning limit set above.
    EXPECT_GT(hotRaw, coldRaw + 80) << "ten minutes at full power";
    EXPECT_EQ(payloadOf(m, Command::GetAlarms, {}, 600000).at(2) & 0x01, 0x01)
        << "ESM temperature warning";
    // Reaching the temperature warning does not stop emission.
    EXPECT_EQ(stateNibble(m, 600000), kState(LaserState::Emitting));

    m.setSensorOutOfRange(Sensor::Esm, true, 600000);
    const Bytes missing = payloadOf(m, Command::GetAnalogueChannel, {3}, 600000);
    // A sensor out of range reads 0xFFFF and raises bit 2 of warning byte 3.
    EXPECT_EQ(missing.at(2), 0xFF);
    EXPECT_EQ(missing.at(3), 0xFF);
    EXPECT_EQ(payloadOf(m, Command::GetAlarms, {}, 600000).at(3) & 0x04, 0x04)
        << "temperature sensor fault warning";
}

TEST(LaserModel, AnalogueChannelsFollowTheFirmwareLevel) {
    // Last valid channel per firmware: 58 goes to 8, 62 to 11 and 66 to 13. One past that is
    // refused with an error reply carrying IncorrectDataBytes.
    for (const auto& [firmware, last] : {std::pair{58U, 8}, {62U, 11}, {66U, 13}}) {
        LaserConfig config;
        config.firmware = firmware;
        LaserModel m(config);
        EXPECT_EQ(
            payloadOf(m, Command::GetAnalogueChannel, {static_cast<std::uint8_t>(last)}).at(0),
            last);
        const auto refused = m.receive(
            request(Command::GetAnalogueChannel, {static_cast<std::uint8_t>(last + 1)}), 0);
        ASSERT_EQ(refused.size(), 1U);
        EXPECT_EQ(refused[0].frame.at(2), 0) << "error report for channel " << last + 1;
        EXPECT_EQ(refused[0].frame.at(3), static_cast<std::uint8_t>(LinkError::IncorrectDataBytes));
    }
}

TEST(LaserModel, LoginLevelsRevertAndLockout) {
    LaserModel m;
    // "****" only reports the current level. "####" logs out to level 0. A bad code gives outcome
    // 1 and leaves the level unchanged.
    EXPECT_EQ(loginLevel(m, "****", 0), 0);
    EXPECT_EQ(loginLevel(m, "1357", 0), 1);
    EXPECT_EQ(loginLevel(m, "****", 0), 1) << "the poll changes nothing";
    EXPECT_EQ(loginLevel(m, "9753", 0), 3);
    EXPECT_EQ(loginLevel(m, "0000", 1), 3) << "a bad code keeps the level";
    EXPECT_EQ(loginLevel(m, "####", 0), 0);

    EXPECT_EQ(loginLevel(m, "0001", 1, 1000), 0);
    EXPECT_EQ(loginLevel(m, "0002", 1, 1000), 0);
    // The third bad code in a row includes the "0000" above, since the logout between did not
    // reset the run. While locked out, even a valid code gets outcome 2.
    EXPECT_EQ(loginLevel(m, "2468", 2, 1000), 0) << "locked out after three bad codes in a row";
    // At 31 000, 30 s after the lockout began, the same code is accepted.
    EXPECT_EQ(loginLevel(m, "2468", 0, 31000), 2) << "accepted again after the wait";

    m.connectionReset(32000);
    // A connection reset drops the level back to 0.
    EXPECT_EQ(loginLevel(m, "****", 0, 32000), 0) << "the level belongs to the connection";
}

TEST(LaserModel, PasscodesNeedTheKeyOffAndTheMasterCode) {
    LaserModel m;
    const std::string code = m.config().masterPasscode;
    ASSERT_EQ(code, defaultMasterPasscode());
    ASSERT_EQ(code.size(), 4U);
    const std::initializer_list<std::uint8_t> master{
        static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
        static_cast<std::uint8_t>(code[2]), static_cast<std::uint8_t>(code[3])};
    // Result 1: the passcodes are refused while the key is on.
    EXPECT_EQ(payloadOf(m, Command::GetPasscodes, master).at(0), 1) << "key on";
    m.setKeySwitch(false, 0);
    const Bytes p = payloadOf(m, Command::GetPasscodes, master);
    EXPECT_EQ(p.at(0), 0);
    // The reply is the level 1, 2 and 3 login codes used above, concatenated in level order.
    EXPECT_EQ(std::string(p.begin() + 1, p.end()), "135724689753");

    for (int i = 0; i < 3; ++i) {
        // Each wrong master code gives 2. After three, even the right code gets 3 with nothing
        // revealed, until the key is cycled.
        EXPECT_EQ(payloadOf(m, Command::GetPasscodes, {'x', 'x', 'x', 'x'}).at(0), 2);
    }
    const Bytes locked = payloadOf(m, Command::GetPasscodes, master);
    EXPECT_EQ(locked.at(0), 3) << "too many attempts";
    EXPECT_EQ(locked.at(1), 0) << "no passcodes revealed";
    m.setKeySwitch(true, 0);
    m.setKeySwitch(false, 0);
    EXPECT_EQ(payloadOf(m, Command::GetPasscodes, master).at(0), 0) << "key cycle resets";
}

TEST(LaserModel, VersionResponseCarriesIdentityAndFirmware) {
    LaserConfig config;
    config.firmware = 64;
    config.adFirmware = 0x010203;
    config.ratedPower = 1000;
    config.waterCooled = false;
    config.variant = 'R';
    config.ricFitted = true;
    LaserModel m(config);
    const Bytes p = payloadOf(m, Command::GetVersion);
    // The payload starts with the null-terminated model text. The model number's digits are the
    // rated power in tens of watts (100 for 1000 W). Bytes 100 to 102 hold the firmware and 103 to
    // 105 the adFirmware, both least significant byte first, and bytes 106 and 107 hold the rated
    // power.
    ASSERT_EQ(p.size(), 111U);
    const std::string model(reinterpret_cast<const char*>(p.data()));
    EXPECT_EQ(model, "Q7100A 240123");
    EXPECT_EQ(p[98] & 0x04, 0x04) << "RIC option byte";
    EXPECT_EQ(p[99], 'R');
    EXPECT_EQ((Bytes{p[100], p[101], p[102]}), (Bytes{64, 0, 0}));
    EXPECT_EQ((Bytes{p[103], p[104], p[105]}), (Bytes{3, 2, 1}));
    EXPECT_EQ((Bytes{p[106], p[107]}), (Bytes{0xE8, 0x03}));
    EXPECT_EQ(p[109], 'A');
}

TEST(LaserModel, SetModelChecksTheTextAndAccess) {
    struct Case {
        const char* text;
        std::uint8_t level;
        std::uint8_t result;
    };
    // Results: 0 accepted, 6 access below level 3, 1 text too long, 2 non-digit in the power, 4
    // text too short, 3 unknown letter, 5 zero power.
    const Case cases[] = {
        {"Q7080W 555001", 3, 0}, {"Q7080W 555001", 2, 6}, {"12345678901234567890", 3, 1},
        {"Q7X80W 1", 3, 2},      {"Q7080", 3, 4},         {"Q7080Z 1", 3, 3},
        {"Q7000W 1", 3, 5},
    };
    for (const Case& c : cases) {
        LaserModel m;
        m.setAccessLevel(c.level);
        // The text is copied into the payload, which starts at frame index 3. The checksum is then
        // recomputed over every byte but the last so the frame stays valid.
        Bytes frame = request(Command::SetModel);
        std::copy(c.text, c.text + std::strlen(c.text), frame.begin() + 3);
        frame.back() = flc::link::checksum({frame.data(), frame.size() - 1});
        const Bytes answer = test::exchange(m, frame, 0);
        ASSERT_EQ(answer.size(), 6U) << c.text;
        EXPECT_EQ(answer[3], c.result) << c.text;
        if (c.result == 0) {
            const Bytes v = payloadOf(m, Command::GetVersion);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data())), c.text);
            // The accepted model "Q7080W" sets the rated power to 080 × 10 = 800 W (0x0320).
            EXPECT_EQ((Bytes{v[106], v[107]}), (Bytes{0x20, 0x03})) << "800 W from the model";
        }
    }
}

TEST(LaserModel, SettingsEnforceAccessRangeAndFeatures) {
    struct Case {
        const char* name;
        std::uint32_t firmware;
        std::uint8_t level;
        std::uint8_t index;
        std::int32_t value;
        std::uint8_t result;
    };
    // Results: 0 written, 1 access, 2 no such index, 3 above maximum, 4 below minimum, 5 feature
    // missing for this firmware or hardware, 6 read-only. Index 70 at level 3 accepts any value,
    // even -1.
    const Case cases[] = {
        {"write safety delay", 66, 1, setting::kSafetyDelay, 2000, 0},
        {"operator may not", 66, 0, setting::kSafetyDelay, 2000, 1},
        {"too large", 66, 1, setting::kSafetyDelay, 20000, 3},
        {"too small", 66, 1, setting::kSafetyDelay, 10, 4},
        {"no such setting", 66, 3, 120, 1, 2},
        {"humidity needs firmware 66", 65, 3, setting::kHumidityMonitor, 1, 5},
        {"RIC limits need a RIC module", 66, 3, setting::kRicOffset, 1, 5},
        {"read-only version", 66, 3, setting::kEthernetFirmware, 1, 6},
        {"programmed MAC cannot change", 66, 3, setting::kMac, 0x123456, 6},
        {"spare word at the factory", 66, 3, 70, -1, 0},
    };
    for (const Case& c : cases) {
        LaserConfig config;
        config.firmware = c.firmware;
        LaserModel m(config);
        m.setAccessLevel(c.level);
        const auto v = static_cast<std::uint32_t>(c.value);
        const Bytes set =
            payloadOf(m, Command::SetSetting,
                      {c.index, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
        EXPECT_EQ(set.at(0), c.result) << c.name;
        if (c.result == 0) {
            const Bytes get = payloadOf(m, Command::GetSetting, {c.index});
            EXPECT_EQ(get.at(0), c.index) << c.name;
            EXPECT_EQ(le32(get, 1), v) << c.name;
            // GetSetting echoes the index, returns the value, and puts a status in byte 5 (0 for
            // success).
            EXPECT_EQ(get.at(5), 0) << c.name;
        }
    }

    LaserModel m;
    EXPECT_EQ(payloadOf(m, Command::GetSetting, {setting::kSetDefaults}).at(5), 1);
    m.setAccessLevel(3);
    // kSetDefaults is an action: it gives status 1 at level 0 and 4 at level 3, never a value.
    EXPECT_EQ(payloadOf(m, Command::GetSetting, {setting::kSetDefaults}).at(5), 4)
        << "actions cannot be read";
    const Bytes mac = payloadOf(m, Command::GetSetting, {setting::kMac});
    EXPECT_EQ((Bytes{mac[1], mac[2], mac[3], mac[4]}), (Bytes{0x1A, 0x2B, 0x3C, 0x00}));
    // The on-time setting equals the power-on seconds from GetClock at the same moment.
    EXPECT_EQ(le32(payloadOf(m, Command::GetSetting, {setting::kOnTime}, 10000), 1),
              be32(payloadOf(m, Command::GetClock, {}, 10000), 0))
        << "the on-time setting is the running clock";
}

TEST(LaserModel, Firmware64KeepsItsEthernetSetUpFromItsOwnEthernetLink) {
    struct Case {
        ClientLink link;
        std::uint32_t firmware;
        std::uint8_t index;
        std::uint8_t result;
    };
    // Only firmware 64 reached over Ethernet refuses the four network settings. Over the serial
    // link, or on firmware 65, they can be written, and other settings are unaffected.
    const Case cases[] = {
        {ClientLink::Ethernet, 64, setting::kIpAddress, 6},
        {ClientLink::Ethernet, 64, setting::kIpMask, 6},
        {ClientLink::Ethernet, 64, setting::kEthernetMode, 6},
        {ClientLink::Ethernet, 64, setting::kGateway, 6},
        {ClientLink::Ethernet, 64, setting::kSafetyDelay, 0},
        {ClientLink::Serial, 64, setting::kIpAddress, 0},
        {ClientLink::Ethernet, 65, setting::kIpAddress, 0},
    };
    for (const Case& c : cases) {
        LaserConfig config;
        config.firmware = c.firmware;
        LaserModel m(config);
        m.setClientLink(c.link);
        m.setAccessLevel(3);
        const Bytes set = payloadOf(m, Command::SetSetting, {c.index, 0xE8, 0x03, 0, 0}); // 1000
        EXPECT_EQ(set.at(0), c.result) << int{c.index} << " firmware " << c.firmware;
    }
}

TEST(LaserModel, EventLogDownloadAndClear) {
    LaserModel m;
    // Setting the alarm adds one record, so the new record is number n. Records are numbered from
    // 1.
    const std::size_t n = m.log().size() + 1;
    const auto lo = [](std::size_t e) { return static_cast<std::uint8_t>(e); };
    const auto hi = [](std::size_t e) { return static_cast<std::uint8_t>(e >> 8); };
    m.setAlarmCondition(alarm::kGroundFault, true, 0);
    const Bytes last = payloadOf(m, Command::GetLogEntry, {lo(n), hi(n)});
    // GetLogEntry puts its status in byte 18 (0 valid, 1 log empty, 2 out of range), the reason in
    // byte 8 and the record count in bytes 16 and 17.
    EXPECT_EQ(last.at(18), 0) << "record valid";
    EXPECT_EQ(last.at(8), 16) << "ground fault reason";
    EXPECT_EQ(static_cast<std::size_t>(last.at(16) | (last.at(17) << 8)), n)
        << "count: the history and this one";
    EXPECT_EQ(payloadOf(m, Command::GetLogEntry, {lo(n + 1), hi(n + 1)}).at(18), 2)
        << "past the end";
    // Index 0 is out of range, like n + 1.
    EXPECT_EQ(payloadOf(m, Command::GetLogEntry, {0, 0}).at(18), 2);

    EXPECT_EQ(payloadOf(m, Command::ClearLog).at(0), 1) << "operator may not";
    m.setAccessLevel(2);
    const auto cleared = m.receive(request(Command::ClearLog), 0);
    ASSERT_EQ(cleared.size(), 1U);
    EXPECT_EQ(cleared[0].frame.at(3), 0);
    // A successful clear needs level 2 and returns its reply after a delay greater than zero.
    EXPECT_GT(cleared[0].delayMs, 0) << "erasing takes the laser a moment";
    const Bytes empty = payloadOf(m, Command::GetLogEntry, {1, 0});
    EXPECT_EQ(empty.at(18), 1) << "no records";
    EXPECT_EQ(empty.at(16), 0);
}

TEST(LaserModel, TheLogAtStartCoversEveryReasonAndSubCode) {
    // Reasons whose info is a sub-code: every sub-code must appear; for the others the reason.
    const auto subCoded = [](std::uint8_t r) {
        return r == reason::kMemory || r == reason::kFibre || r == reason::kCooling ||
               r == reason::kInternal;
    };
    // Both the default length and a longer log of 4000 records must contain each LogHistory case
    // and end with a fibre fault.
    for (const std::size_t records : {LogHistory::kDefaultRecords, std::size_t{4000}}) {
        LaserConfig config;
        config.logRecords = records;
        const LaserModel m(config);
        ASSERT_EQ(m.log().size(), records);
        std::set<std::pair<int, int>> seen;
        for (std::size_t e = 1; e <= m.log().size(); ++e) {
            const LogRecord& r = m.log().entry(e);
            seen.insert({r.reason, subCoded(r.reason) ? r.info : -1});
        }
        for (const LogHistory::Case& c : LogHistory::cases()) {
            EXPECT_EQ(seen.count({c.reason, subCoded(c.reason) ? c.info : -1}), 1U)
                << records << " records: reason " << int{c.reason} << " info " << c.info;
        }
        EXPECT_EQ(m.log().entry(records).reason, reason::kFibre) << "recent faults come last";
    }
}

TEST(LaserModel, ControlModesAndPilotLaserAreRefusedInSomeStates) {
    LaserModel m;
    // Result byte 1: 3 while the key is on, 0 when changed, 1 when bit 0 is clear (open loop)
    // below service-engineer level, 2 under PLC control.
    EXPECT_EQ(payloadOf(m, Command::SetControlModes, {0x07}).at(1), 3) << "key on";
    m.setKeySwitch(false, 0);
    const Bytes changed = payloadOf(m, Command::SetControlModes, {0x03});
    EXPECT_EQ(changed.at(1), 0);
    EXPECT_EQ(changed.at(0) & 0x07, 0x03) << "closed loop, average power, program set-point";
    EXPECT_EQ(payloadOf(m, Command::SetControlModes, {0x02}).at(1), 1)
        << "open loop needs a service engineer";

    EXPECT_EQ(payloadOf(m, Command::TogglePilotLaser, {1}).at(0), 0);
    EXPECT_TRUE(m.pilotOn());
    // Status byte 0 bit 3 shows the pilot laser.
    EXPECT_EQ(payloadOf(m, Command::GetStatus).at(0) & 0x08, 0x08);
    m.setKeySwitch(true, 0);
    m.setEmissionRequest(true, 0);
    EXPECT_EQ(stateNibble(m, 10000), kState(LaserState::Emitting));
    // Starting emission switches the pilot off, and it cannot be turned on again while emitting
    // (result 2).
    EXPECT_FALSE(m.pilotOn()) << "switched off on emission";
    EXPECT_EQ(payloadOf(m, Command::TogglePilotLaser, {1}, 10000).at(0), 2)
        << "not allowed while emitting";
    m.setPlcControl(true, 10000);
    EXPECT_EQ(payloadOf(m, Command::TogglePilotLaser, {0}, 10000).at(0), 2) << "PLC in control";
    EXPECT_EQ(payloadOf(m, Command::SetControlModes, {0x01}, 10000).at(1), 2);
}

TEST(LaserModel, OptionsAndNetworkInformation) {
    LaserConfig config;
    config.options.enet = false;
    config.options.can = true;
    LaserModel m(config);
    // With Ethernet off and CAN on, the reply is {0, 0x07, 0x00}.
    EXPECT_EQ(payloadOf(m, Command::GetOptions, {0, 0, 0, 0}), (Bytes{0, 0x07, 0x00}));
    // config() gives a reference that can be changed, so enabling Ethernet here shows in the next
    // reply without building a new model.
    m.config().options.enet = true;
    EXPECT_EQ(payloadOf(m, Command::GetOptions, {0, 0, 0, 0}).at(2), 0x01);
    const Bytes info = payloadOf(m, Command::GetNetworkInfo, {0});
    ASSERT_EQ(info.size(), 249U);
    // The network information text starts at payload byte 2, ends at a null, and contains the
    // configured IP address and MAC text.
    const std::string text(reinterpret_cast<const char*>(info.data() + 2));
    EXPECT_NE(text.find("192.168.0.100"), std::string::npos) << text;
    EXPECT_NE(text.find("0A-5D-E3-1A-2B-3C"), std::string::npos) << text;
}

} // namespace
} // namespace q7sim
