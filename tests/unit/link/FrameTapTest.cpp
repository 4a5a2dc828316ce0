// The command engine's frame tap, which the protocol trace and the headless jobs hang on.
#include "link/ProtocolTrace.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace flc::link {
namespace {

TEST(FrameTap, SeesEachRequestAndEachValidResponseBeforeItsDecoderInWireOrder) {
    test::EngineFixture f;
    std::vector<std::string> seen;
    f.engine.frameTap = [&](FrameDirection d, std::span<const std::uint8_t> frame,
                            core::Millis now) {
        seen.push_back(std::string(d == FrameDirection::Request ? "TX " : "RX ") +
                       std::string(traceCodeName(frame)) + " " + std::to_string(frame.size()) +
                       " @" + std::to_string(now));
    };
    f.engine.setDecoder(Command::GetStatus, [&](std::span<const std::uint8_t>) {
        seen.emplace_back("decoded GetStatus");
    });

    f.engine.send(Command::GetStatus, 10);
    auto good = test::EngineFixture::response(code(Command::GetStatus), {0x10, 0x40});
    auto bad = good;
    bad.back() ^= 0xFF; // checksum
    f.engine.receive(bad, 11);
    // Split across reads: the tap sees the whole frame once it is complete.
    f.engine.receive(std::span(good).first(3), 12);
    f.engine.receive(std::span(good).subspan(3), 13);

    const std::vector<std::string> expected = {
        "TX GetStatus 5 @10", "RX GetStatus 7 @13", "decoded GetStatus",
        "TX GetStatus 5 @13", // the poll's next request comes after the answer
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(f.hooks.written.size(), 2U) << "the tap only looks";
}

} // namespace
} // namespace flc::link
