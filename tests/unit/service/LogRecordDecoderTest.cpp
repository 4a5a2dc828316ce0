/*
 * Checks the log record decoder from both ends: the lookup texts for each reason code and
 * sub-code, the decoding of a raw answer payload into a LogAnswer, and the one-line text built
 * from a decoded answer. Answers are either built by hand through valid() or decoded from a byte
 * vector, and the decoder's static text functions are compared against fixed strings. Short
 * payloads are passed in exact-size heap buffers, so any read past their end is caught.
 */
#include "service/LogRecordDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flc::service {
namespace {

using D = LogRecordDecoder;

// Builds a Valid answer by hand. The default count of 9 is why every expected text piece below is
// checked with " - No Records=9" after it.
LogAnswer valid(std::uint8_t reason, std::uint16_t info, std::uint16_t count = 9) {
    LogAnswer a;
    a.entry.reason = reason;
    a.entry.info = info;
    a.count = count;
    a.status = LogStatus::Valid;
    return a;
}

TEST(LogRecordDecoderTest, EveryReasonHasItsColumnInfoAndTextViewTexts) {
    struct Row {
        std::uint8_t reason;
        std::uint16_t info;
        const char* column;
        const char* info_text;
        const char* text_piece; ///< reason and detail pieces of the text line
    };
    // Each row pairs the column title, the info text and the fragment of the text line for one
    // reason. Temperature and supply infos are tenths, so 241 reads "24.1 V" and the largest info,
    // 65535, reads "6553.5 C". Reasons 20, 22 and 255 fall to "Bad Reason". Reason 21 has its own
    // column and info texts, but its text line is pinned to the "Bad Reason" piece.
    const Row rows[] = {
        {0, 241, "24v Supply", "24.1 V", "24v Supply = 24.1 -  "},
        {1, 5, "BDO Short Cct", "", "BDO Short Circuit -  "},
        {2, 5, "BDO Open Cct", "", "BDO Open Circuit -  "},
        {3, 456, "BDO Temp", "45.6 C", "BDO Temperature = 45.6 -  "},
        {4, 0, "ESM Snap Sw", "", "ESM Snap Switch -  "},
        {5, 0, "OSM Snap Sw", "", "OSM Snap Switch -  "},
        {6, 301, "ESM Temp", "30.1 C", "ESM Temperature = 30.1 -  "},
        {7, 302, "PSU Temp", "30.2 C", "PSU Temperature = 30.2 -  "},
        {8, 303, "Ambient Temp", "30.3 C", "Ambient Temperature = 30.3 -  "},
        {9, 304, "OSM Temp", "30.4 C", "OSM Temperature = 30.4 -  "},
        {10, 305, "Optics Temp", "30.5 C", "Optics Temperature = 30.5 -  "},
        {11, 306, "Thermistor 6", "30.6 C", "Thermistor 6 = 30.6 -  "},
        {12, 307, "Thermistor 7", "30.7 C", "Thermistor 7 = 30.7 -  "},
        {13, 65535, "Thermistor 8", "6553.5 C", "Thermistor 8 = 6553.5 -  "},
        {14, 3, "Memory", "EEPROM Read", "Memory - EEPROM Read"},
        {15, 2, "OPF", "Hardware Detcted", "Fibre Fail - Hardware Detcted"},
        {16, 0, "Ground Fault", "", "Ground Fault -  "},
        {17, 42, "Calibration", "42", "Calibration - 42 "},
        {18, 9, "Cooling", "Cooling Water", "Cooling - Cooling Water"},
        {19, 16, "Internal Error", "Interlock circuit has failed", "Internal Error - Power Relay"},
        {20, 7, "Bad Reason", "", "Bad Reason -  "},
        {21, 123, "Humidity", "Water temp 12.3 c ", "Bad Reason -  "},
        {22, 1, "Bad Reason", "", "Bad Reason -  "},
        {255, 1, "Bad Reason", "", "Bad Reason -  "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int{r.reason});
        const LogAnswer a = valid(r.reason, r.info);
        EXPECT_EQ(D::reasonText(r.reason), r.column);
        EXPECT_EQ(D::infoText(a.entry), r.info_text);
        // Only a substring is searched, so the index and the emit and on-time parts of the line do
        // not matter here.
        const std::string line = D::textLine(a, 1);
        EXPECT_NE(line.find(std::string(r.text_piece) + " - No Records=9"), std::string::npos)
            << line;
    }
}

TEST(LogRecordDecoderTest, SubCodeTexts) {
    // Each table is checked from 0 to its last entry, so the final "Unknown" stands for the first
    // sub-code past the table; 65535 checks the top of the range for the fibre table.
    const char* memory[] = {"None??",        "FLASH CLEAR", "EEPROM Checksum", "EEPROM Read",
                            "FRAM Checksum", "FRAM Read",   "FRAM Value",      "Unknown"};
    for (std::uint16_t i = 0; i < std::size(memory); ++i) {
        EXPECT_EQ(D::memoryText(i), memory[i]);
    }
    const char* fibre[] = {"None??", "Software Detected", "Hardware Detcted", "Unknown"};
    for (std::uint16_t i = 0; i < std::size(fibre); ++i) {
        EXPECT_EQ(D::fibreText(i), fibre[i]);
    }
    EXPECT_EQ(D::fibreText(65535), "Unknown");
    const std::pair<std::uint16_t, const char*> cooling[] = {
        {0, "Solenoid"}, {1, "FAN 1"}, {8, "FAN 8"}, {9, "Cooling Water"}, {10, "Unknown"}};
    for (const auto& [info, text] : cooling) {
        EXPECT_EQ(D::coolingText(info), text);
    }
    struct Internal {
        std::uint16_t info;
        const char* table;
        const char* text;
    };
    // Internal sub-codes are single bits. The table form names an unlisted code with its number
    // ("Unknown = 3"), while the short form used in text lines says only "Unknown". Code 16 is
    // worded differently in each form.
    const Internal internal[] = {
        {0, "None??", "None??"},
        {1, "Interprocessor Comms", "Interprocessor Comms"},
        {2, "Pumps failed - ON", "Pumps failed - ON"},
        {3, "Unknown = 3", "Unknown"},
        {4, "Enabled Feature missing hardware", "Enabled Feature missing hardware"},
        {8, "Firmware", "Firmware"},
        {16, "Interlock circuit has failed", "Power Relay"},
        {32, "Ethernet Interface failure", "Ethernet failure"},
        {64, "Unknown = 64", "Unknown"},
    };
    for (const auto& r : internal) {
        EXPECT_EQ(D::internalText(r.info, true), r.table) << r.info;
        EXPECT_EQ(D::internalText(r.info, false), r.text) << r.info;
    }
    const char* states[] = {"Emitting",  "Idle",  "Safety Delay", "Key Open",
                            "Cycle Key", "Alarm", "Unknown"};
    for (std::uint8_t i = 0; i < std::size(states); ++i) {
        EXPECT_EQ(D::stateText(i), states[i]);
    }
}

TEST(LogRecordDecoderTest, DecodesLittleEndianFieldsAndWholeTextLines) {
    // Read low byte first: bytes 0 to 3 give the emit time 90061, bytes 4 to 7 the on time 3600,
    // byte 8 the reason 14, bytes 16 and 17 the count 300 (0x012C), and byte 18 the status, 0
    // meaning Valid.
    const std::vector<std::uint8_t> p{0xCD, 0x5F, 0x01, 0x00, 0x10, 0x0E, 0x00, 0x00, 14, 5,
                                      0x03, 0x00, 0x80, 0x00, 0x01, 0x80, 0x2C, 0x01, 0};
    const auto a = D::decode(p);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, LogStatus::Valid);
    EXPECT_EQ(a->entry, (LogEntry{90061, 3600, 14, 5, 3, 0x80010080}));
    EXPECT_EQ(a->count, 300);
    // hms does not wrap hours at 24: 90061 s is 25 h, 1 min and 1 s, and the largest 32-bit value
    // gives 1193046 hours.
    EXPECT_EQ(D::hms(a->entry.emitTime), "25:01:01");
    EXPECT_EQ(D::hms(0), "0:00:00");
    EXPECT_EQ(D::hms(599), "0:09:59");
    EXPECT_EQ(D::hms(4294967295U), "1193046:28:15");
    // The index is right-aligned in four characters, the reason is repeated as two-digit hex and
    // the info is shown in decimal.
    EXPECT_EQ(D::textLine(*a, 12), "  12) Emit=25:01:01 - On Time=1:00:00 - Memory - EEPROM Read"
                                   " - No Records=300  Type=0x0e  Info=3");

    // Statuses 1 and 2 keep only the count in the line, and status 3 gives a bare "Unknown
    // Response". For each of them the entry is cleared, so the line carries no record fields.
    const std::pair<std::uint8_t, const char*> others[] = {
        {1, "No Records = 300"}, {2, "Bad Request! No Records = 300"}, {3, "Unknown Response"}};
    for (const auto& [status, line] : others) {
        auto q = p;
        q[18] = status;
        const auto b = D::decode(q);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->entry, LogEntry{}) << "only a valid record is kept";
        EXPECT_EQ(D::textLine(*b, 12), line);
    }
}

TEST(LogRecordDecoderTest, ShortPayloadsAreRefusedWithoutReadingPastThem) {
    // Every length from 0 up to one below kPayloadSize must give an empty result.
    for (std::size_t n = 0; n < D::kPayloadSize; ++n) {
        // Exactly n bytes on the heap, so a read past them is caught by the address sanitiser.
        const auto bytes = std::make_unique<std::uint8_t[]>(n);
        EXPECT_FALSE(D::decode({bytes.get(), n})) << n;
    }
}

} // namespace
} // namespace flc::service
