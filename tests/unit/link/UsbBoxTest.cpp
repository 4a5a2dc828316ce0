/*
 * Tests the USB box link. UsbBox takes pending laser requests from the fake engine and packs them
 * into fixed-size outgoing frames. It feeds box responses back into the engine, the comms window
 * lamp and the debug-line and input callbacks, and it runs its own keep-alive and port discovery.
 * BoxFixture wires the box to callbacks that record every frame written, every debug line and
 * every input reading, so each test can check bytes at fixed offsets. Incoming frames are built by
 * response(), and UsbBoxParser is tested on its own, one byte at a time, against corrupt, split
 * and back-to-back streams.
 */
#include "link/UsbBox.h"
#include "link/UsbBoxParser.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace flc;
using link::UsbBox;
using state::SettingsBlock;

/// A box on an open port over the fake engine: captures the box frames written.
struct BoxFixture : test::EngineFixture {
    // Returned by the portOpen callback; the keep-alive test sets it false to check that nothing
    // is written on a closed port.
    bool portOpen = true;
    // Handed to the box through the outputs callback whenever it asks; the layout test looks for
    // its two bytes and its 16-bit value in the outgoing frame.
    link::BoxOutputs outputs;
    // Each frame passed to write, in order of writing.
    std::vector<UsbBox::Frame> sent;
    std::vector<std::string> lines;
    // How many times showInputs ran; the three fields below keep the values from its latest call.
    int inputsShown = 0;
    std::uint8_t shownA = 0, shownB = 0;
    std::uint16_t shownPower = 0;
    // The callbacks capture this, so they read and write the fixture members declared above rather
    // than copies of them.
    UsbBox box{settings,
               windows.comms,
               engine,
               link,
               {.outputs = [this] { return outputs; },
                .showInputs =
                    [this](std::uint8_t a, std::uint8_t b, std::uint16_t p) {
                        ++inputsShown;
                        shownA = a;
                        shownB = b;
                        shownPower = p;
                    },
                .debugLine = [this](std::string l) { lines.push_back(std::move(l)); },
                .portOpen = [this] { return portOpen; },
                .write =
                    [this](std::span<const std::uint8_t> f) {
                        // The Frame starts zeroed, so any bytes past the written length stay zero.
                        UsbBox::Frame frame{};
                        std::copy(f.begin(), f.end(), frame.begin());
                        sent.push_back(frame);
                    }}};

    // Selects the USB box port type in settings for every test.
    BoxFixture() { settings.setI32(SettingsBlock::PortType, link::kPortUsbBox); }

    /// A well-formed 54-byte box response.
    static std::vector<std::uint8_t> response(std::vector<std::uint8_t> laser = {},
                                              std::string debug = {}, std::uint8_t a = 0,
                                              std::uint8_t b = 0, std::uint16_t power = 0) {
        // Layout by offset: start byte at 0, input bytes a and b at 3 and 4, power little-endian
        // at 7 and 8, debug count at 10 with its text from 11, laser count at 23 with its bytes
        // from 24, stop byte at 52, and the checksum of the first 53 bytes at 53. For example,
        // power 777 (0x0309) gives r[7] = 0x09 and r[8] = 0x03.
        std::vector<std::uint8_t> r(54, 0);
        r[0] = 0x1B;
        r[3] = a;
        r[4] = b;
        r[7] = static_cast<std::uint8_t>(power);
        r[8] = static_cast<std::uint8_t>(power >> 8);
        r[10] = static_cast<std::uint8_t>(debug.size());
        std::copy(debug.begin(), debug.end(), r.begin() + 11);
        r[23] = static_cast<std::uint8_t>(laser.size());
        std::copy(laser.begin(), laser.end(), r.begin() + 24);
        r[52] = 0x0D;
        // The checksum is computed last so it covers every field set above; a test that edits a
        // field afterwards must recompute it.
        r[53] = link::checksum({r.data(), 53});
        return r;
    }
};

TEST(UsbBox, FrameLayoutAndChecksum) {
    BoxFixture f;
    // 420 is 0x01A4, so the frame must hold 0xA4 at byte 7 and 0x01 at byte 9, with byte 8 left
    // zero between them.
    f.outputs = {0xA5, 0x06, 420};
    // Queues a five-byte request in the fake engine; the box picks it up when it builds the next
    // frame.
    f.engine.send(link::Command::GetStatus, 0);
    f.box.sendFrame(0);
    ASSERT_EQ(f.sent.size(), 1u);
    const auto& b = f.sent[0];
    EXPECT_EQ(b[0], 0x1B);
    EXPECT_EQ(b[1], 55);
    EXPECT_EQ(b[2], 0xEE);
    EXPECT_EQ(b[5], 0xA5);
    EXPECT_EQ(b[6], 0x06);
    EXPECT_EQ(b[7], 420 & 0xFF);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[9], 420 >> 8);
    EXPECT_EQ(b[57], 0x0D);
    // The outgoing checksum covers the first 58 bytes, all of them before the checksum byte.
    EXPECT_EQ(b[58], link::checksum({b.data(), 58}));
    // GetStatus travels whole in one frame.
    const auto request = f.engine.lastFrame().view();
    ASSERT_EQ(request.size(), 5u);
    // The laser count sits at 23 and the request bytes start at 24; byte 29, just past the five
    // bytes, must stay zero.
    EXPECT_EQ(b[23], 5);
    EXPECT_TRUE(std::equal(request.begin(), request.end(), b.begin() + 24));
    EXPECT_EQ(b[29], 0);
    // Nothing pending: the next frame carries no laser bytes.
    f.box.sendFrame(1);
    EXPECT_EQ(f.sent[1][23], 0);
}

TEST(UsbBox, LongRequestIsCutInto20ByteFrames) {
    BoxFixture f;
    // 101 parameter bytes make a 105-byte request, and 105 = 5 × 20 + 5. That gives five full
    // frames, one frame of 5 bytes, then an empty frame once the request is used up.
    std::vector<std::uint8_t> params(101);
    // Counting up from 1 makes any lost or reordered byte visible in the comparison.
    std::iota(params.begin(), params.end(), std::uint8_t{1});
    f.engine.send(link::code(link::Command::SetModel), params, 0);
    const auto request = f.engine.lastFrame().view();
    ASSERT_EQ(request.size(), 105u);
    std::vector<std::uint8_t> carried;
    std::vector<int> counts;
    for (int i = 0; i < 7; ++i) {
        f.box.sendFrame(i);
        const auto& b = f.sent.back();
        counts.push_back(b[23]);
        // Only the counted bytes of each frame are collected, so the joined bytes must equal the
        // request exactly.
        carried.insert(carried.end(), b.begin() + 24, b.begin() + 24 + b[23]);
    }
    EXPECT_EQ(counts, (std::vector<int>{20, 20, 20, 20, 20, 5, 0}));
    EXPECT_TRUE(std::equal(request.begin(), request.end(), carried.begin(), carried.end()));
}

TEST(UsbBox, NewRequestMidTunnelStartsFromItsFirstByte) {
    BoxFixture f;
    f.engine.send(link::code(link::Command::SetModel), std::vector<std::uint8_t>(101, 7), 0);
    f.box.sendFrame(0);
    f.box.sendFrame(1);
    // A time past the response deadline stands for a timed-out exchange. The new GetStatus request
    // replaces the 105-byte one after 40 of its bytes went out, and the next frame must begin at
    // the new request's first byte, not at byte 40 of the old one.
    const core::Millis late = f.link.responseDeadline + 1; // after a time-out
    f.engine.send(link::Command::GetStatus, late);
    f.box.sendFrame(late + 1);
    const auto request = f.engine.lastFrame().view();
    EXPECT_EQ(f.sent.back()[23], 5);
    EXPECT_TRUE(std::equal(request.begin(), request.end(), f.sent.back().begin() + 24));
}

// Bit 0 marks new pulse parameters and bit 1 enables the generator; the nine parameter bytes go
// out only when both are set. After sending them, bits 0 and 2 are cleared in settings so they go
// out once, while bit 3 stays. Byte 45 of the frame shows the bits as they were before that
// clearing.
TEST(UsbBox, PulseParametersOnlyWithUpdateAndEnable) {
    struct Case {
        std::uint8_t bits;
        bool carried;
        std::uint8_t bitsAfter;
    };
    const Case cases[] = {
        {0x01, false, 0x01}, // new parameters, generator disabled: held
        {0x02, false, 0x02}, // enabled, nothing new
        {0x03, true, 0x02},  // both: sent once, bit 0 cleared
        {0x07, true, 0x02},  // trigger goes with them and is cleared
        {0x0B, true, 0x0A},  // a running train keeps bit 3
    };
    for (const Case& c : cases) {
        BoxFixture g;
        // Three 24-bit values, least significant byte first: period 0x123456 goes to bytes 46 to
        // 48 as 56 34 12, width to 49 to 51, and count to 52 to 54 as 0C 0B 0A.
        g.settings.setU32(SettingsBlock::UsbPulsePeriod, 0x123456);
        g.settings.setU32(SettingsBlock::UsbPulseWidth, 0x000200);
        g.settings.setU32(SettingsBlock::UsbPulseCount, 0x0A0B0C);
        g.settings.setU8(SettingsBlock::UsbBoxOutputBits, c.bits);
        g.box.sendFrame(0);
        const auto& b = g.sent.back();
        EXPECT_EQ(b[45], c.bits) << int(c.bits);
        const std::vector<std::uint8_t> params(b.begin() + 46, b.begin() + 55);
        const std::vector<std::uint8_t> expected =
            c.carried
                ? std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0x00, 0x02, 0x00, 0x0C, 0x0B, 0x0A}
                : std::vector<std::uint8_t>(9, 0);
        EXPECT_EQ(params, expected) << int(c.bits);
        // Settings after the frame: for example, 0x07 becomes 0x02, with bits 0 and 2 cleared and
        // the enable bit kept.
        EXPECT_EQ(g.settings.u8(SettingsBlock::UsbBoxOutputBits), c.bitsAfter) << int(c.bits);
    }
    // The count bytes keep the last parameters sent; period and width do not.
    BoxFixture f;
    // Width is left unset here. The first frame sends the parameters; the second frame has zero
    // period bytes but repeats the count bytes.
    f.settings.setU32(SettingsBlock::UsbPulsePeriod, 0x123456);
    f.settings.setU32(SettingsBlock::UsbPulseCount, 0x0A0B0C);
    f.settings.setU8(SettingsBlock::UsbBoxOutputBits, 0x03);
    f.box.sendFrame(0);
    f.box.sendFrame(1);
    const auto& later = f.sent.back();
    EXPECT_EQ(later[46], 0);
    EXPECT_EQ(later[52], 0x0C);
    EXPECT_EQ(later[54], 0x0A);
}

// The trigger bit on its own stays set and goes out in every frame. Once the enable bit joins it
// (0x06), it goes out in one frame and is then cleared, leaving 0x02.
TEST(UsbBox, TriggerWaitsForEnable) {
    BoxFixture f;
    f.settings.setU8(SettingsBlock::UsbBoxOutputBits, 0x04);
    f.box.sendFrame(0);
    f.box.sendFrame(1);
    EXPECT_EQ(f.sent[0][45], 0x04);
    EXPECT_EQ(f.sent[1][45], 0x04);
    f.settings.setU8(SettingsBlock::UsbBoxOutputBits, 0x06);
    f.box.sendFrame(2);
    EXPECT_EQ(f.sent[2][45], 0x06);
    f.box.sendFrame(3);
    EXPECT_EQ(f.sent[3][45], 0x02);
}

TEST(UsbBox, ResponseFeedsTheEngineLampsAndDebugLines) {
    BoxFixture f;
    f.engine.send(link::Command::GetStatus, 0);
    f.box.sendFrame(0);
    const auto laser = test::EngineFixture::response(link::code(link::Command::GetStatus));
    // Debug text "AB\r\nC": the carriage return ends "AB", the line feed is dropped, and "C" waits
    // for the next response, whose "D\r" completes "CD". A valid response also sets the keep-alive
    // countdown to 5, turns the lamp green and calls showInputs once with the input bytes and the
    // power.
    f.box.receive(BoxFixture::response(laser, "AB\r\nC", 0xC1, 0x05, 777), 1);
    EXPECT_EQ(f.link.validResponses, 1u);
    EXPECT_EQ(f.box.countdown(), 5);
    EXPECT_EQ(f.windows.comms["USBStatusShape"].fill, state::kGreen);
    EXPECT_EQ(f.inputsShown, 1);
    EXPECT_EQ(f.shownA, 0xC1);
    EXPECT_EQ(f.shownB, 0x05);
    EXPECT_EQ(f.shownPower, 777);
    EXPECT_EQ(f.lines, std::vector<std::string>{"AB"});
    f.box.receive(BoxFixture::response({}, "D\r"), 2);
    EXPECT_EQ(f.lines, (std::vector<std::string>{"AB", "CD"}));
}

TEST(UsbBox, LaserResponseSplitOverBoxResponses) {
    BoxFixture f;
    f.engine.send(link::Command::GetStatus, 0);
    const auto laser = test::EngineFixture::response(link::code(link::Command::GetStatus));
    // The laser response comes split over two box responses. The engine counts it only when the
    // second half completes it, so the box must keep laser bytes from one box response to the
    // next.
    const std::size_t half = laser.size() / 2;
    f.box.receive(BoxFixture::response({laser.begin(), laser.begin() + half}), 1);
    EXPECT_EQ(f.link.validResponses, 0u);
    f.box.receive(BoxFixture::response({laser.begin() + half, laser.end()}), 2);
    EXPECT_EQ(f.link.validResponses, 1u);
}

TEST(UsbBox, OversizeCountsAreClampedToTheirFields) {
    BoxFixture f;
    auto r = BoxFixture::response({}, std::string(12, 'x'));
    // A debug count of 200 and a laser count of 255 both run past their fields. The box still
    // accepts the frame, no debug line appears from the 12 characters, and the engine receives at
    // most kTunnelIn laser bytes.
    r[10] = 200; // debug count past its field
    r[23] = 255; // laser count past the frame
    // Recomputing the checksum keeps the frame valid, so only the counts are out of range.
    r[53] = link::checksum({r.data(), 53});
    f.box.receive(r, 0);
    EXPECT_EQ(f.box.validResponses(), 1u);
    EXPECT_LE(f.engine.receiveCount(), UsbBox::kTunnelIn);
    EXPECT_TRUE(f.lines.empty()); // 12 characters, no carriage return
}

TEST(UsbBox, OverlongDebugLineIsCutNotLost) {
    BoxFixture f;
    const std::string text(120, 'z');
    // 120 characters arrive 12 per response with no carriage return. The first line comes out
    // exactly kMaxLine long and the final carriage return flushes the rest as a second line, so
    // the two lines joined give back the whole text.
    for (std::size_t at = 0; at < text.size(); at += 12) {
        f.box.receive(BoxFixture::response({}, text.substr(at, 12)), 0);
    }
    f.box.receive(BoxFixture::response({}, "\r"), 0);
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[0].size(), UsbBox::kMaxLine);
    EXPECT_EQ(f.lines[0] + f.lines[1], text);
}

// A valid response sets the countdown to 5 and each keepAlive lowers it. A frame goes out when it
// reaches 3, the lamp stays green while it is above zero and turns red at zero, and nothing more
// is sent until the next response.
TEST(UsbBox, KeepAliveSendsTwoTicksAfterAResponseAndTurnsRedWhenSilent) {
    BoxFixture f;
    // Before any response the lamp is red and no frame is written.
    f.box.keepAlive(0);
    EXPECT_EQ(f.windows.comms["USBStatusShape"].fill, state::kRed);
    EXPECT_TRUE(f.sent.empty()); // no frames until something starts the exchange
    f.box.receive(BoxFixture::response(), 0);
    f.box.keepAlive(1); // 4
    EXPECT_TRUE(f.sent.empty());
    f.box.keepAlive(2); // 3: send
    EXPECT_EQ(f.sent.size(), 1u);
    f.box.keepAlive(3);
    f.box.keepAlive(4);
    EXPECT_EQ(f.windows.comms["USBStatusShape"].fill, state::kGreen);
    f.box.keepAlive(5); // 0: no answer
    EXPECT_EQ(f.windows.comms["USBStatusShape"].fill, state::kRed);
    f.box.keepAlive(6);
    EXPECT_EQ(f.sent.size(), 1u);
    // A closed port never sends.
    f.portOpen = false;
    f.box.receive(BoxFixture::response(), 7);
    f.box.keepAlive(8);
    f.box.keepAlive(9);
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(UsbBox, DiscoveryByProductStringRebuildsOnChange) {
    BoxFixture f;
    const std::vector<link::PortInfo> none{{1, "/dev/ttyS0", ""}};
    const std::vector<link::PortInfo> box{{1, "/dev/ttyS0", ""},
                                          {21, "/dev/ttyACM0", "IAR Virtual COM port"}};
    // discover returns true on its first call and whenever the port list differs from the one it
    // saw last. The box is detected by a port's product string, and that port's number is stored
    // in settings; when the box disappears, the stored number stays.
    EXPECT_TRUE(f.box.discover(none)); // the first run always rebuilds
    EXPECT_FALSE(f.box.detected());
    EXPECT_FALSE(f.box.discover(none));
    EXPECT_TRUE(f.box.discover(box));
    EXPECT_TRUE(f.box.detected());
    EXPECT_EQ(f.settings.i32(SettingsBlock::UsbBoxPortNumber), 21);
    EXPECT_FALSE(f.box.discover(box));
    EXPECT_TRUE(f.box.discover(none));
    EXPECT_EQ(f.settings.i32(SettingsBlock::UsbBoxPortNumber), 21); // kept
}

// A named byte stream and the number of valid frames the parser must find in it.
struct ParserRow {
    const char* name;
    std::vector<std::uint8_t> stream;
    int valid;
};

TEST(UsbBoxParser, CorruptAndSplitInput) {
    const auto good = BoxFixture::response({1, 2, 3}, "hi", 0x11, 0x02, 5);
    auto badSum = good;
    // Flipping every bit of the checksum byte, or changing the stop byte, makes the frame fail the
    // check; the good frame behind it must still be found.
    badSum[53] ^= 0xFF;
    auto badStop = good;
    badStop[52] = 0x0E;
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    // In "truncated then good", the good frame starts within the 54 bytes taken for the cut one,
    // and the parser must still find it. "only garbage" is 500 start bytes and must yield no
    // frame.
    const ParserRow rows[] = {
        {"whole", good, 1},
        {"two back to back", cat({good, good}), 2},
        {"leading garbage", cat({{0x00, 0x42, 0x0D}, good}), 1},
        {"bad checksum then good", cat({badSum, good}), 1},
        {"bad stop then good", cat({badStop, good}), 1},
        {"truncated then good", cat({{good.begin(), good.begin() + 30}, good}), 1},
        {"stray start byte inside garbage", cat({{0x1B, 0x00}, good}), 1},
        {"only garbage", std::vector<std::uint8_t>(500, 0x1B), 0},
    };
    for (const auto& row : rows) {
        // Each stream is walked in chunks of 1, 7 and 500 bytes, each byte pushed singly, with a
        // fresh parser for each chunk size.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
            link::UsbBoxParser p;
            int valid = 0;
            for (std::size_t at = 0; at < row.stream.size(); at += chunk) {
                const std::size_t end = std::min(row.stream.size(), at + chunk);
                for (std::size_t i = at; i < end; ++i) {
                    if (p.push(row.stream[i]) == link::UsbBoxParser::Result::Valid) {
                        ++valid;
                        // Every valid frame must match the good frame byte for byte.
                        EXPECT_TRUE(std::equal(good.begin(), good.end(), p.frame().begin()))
                            << row.name;
                    }
                }
            }
            EXPECT_EQ(valid, row.valid) << row.name << " chunk " << chunk;
            // Whatever the stream, the parser never ends up holding a whole frame's worth of
            // bytes.
            EXPECT_LT(p.pending(), link::UsbBoxParser::kFrameSize) << row.name;
        }
    }
}

} // namespace
