// Arbitrary bytes from the USB Box: its own frames carrying debug text, inputs and tunnelled
// laser bytes, in arbitrary pieces, with keep-alive frames going out in between.
#include "ResetCheck.h"
#include "link/UsbBox.h"
#include "link/UsbBoxParser.h"
#include "support/EngineFixture.h"

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace {

// The parser alone: whatever it calls valid must be a well-formed box frame.
void parseAlone(const std::uint8_t* data, std::size_t size) {
    flc::link::UsbBoxParser parser;
    for (std::size_t i = 0; i < size; ++i) {
        if (parser.push(data[i]) == flc::link::UsbBoxParser::Result::Valid) {
            const auto f = parser.frame();
            std::uint8_t sum = 0;
            for (std::size_t k = 0; k + 1 < f.size(); ++k) {
                sum = static_cast<std::uint8_t>(sum + f[k]);
            }
            if (f[0] != 0x1B || f[52] != 0x0D || f[53] != sum) {
                __builtin_trap();
            }
        }
    }
}

// The whole box path, tunnelling into the command engine. The box itself is cheap to build, so
// each input gets a new one.
auto boxPath(flc::test::EngineFixture& f, const std::uint8_t* data, std::size_t size) {
    f.settings.setI32(flc::state::SettingsBlock::PortType, 2);
    flc::link::UsbBox box(f.settings, f.windows.comms, f.engine, f.link,
                          {.outputs = [] { return flc::link::BoxOutputs{}; },
                           .showInputs = [](std::uint8_t, std::uint8_t, std::uint16_t) {},
                           .debugLine = [](std::string) {},
                           .portOpen = [] { return true; },
                           .write = [](std::span<const std::uint8_t>) {}});
    flc::core::Millis now = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = std::min<std::size_t>(1 + data[i] % 64, size - i);
        if ((data[i] & 0x80) != 0) {
            f.poll.step(now);
            box.keepAlive(now);
        }
        box.receive({data + i, n}, now += 5);
        i += n;
    }
    return std::make_tuple(box.lastFrame(), box.countdown(), box.validResponses(),
                           box.droppedBytes());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    parseAlone(data, size);

    // Built once and reset after each input (see fuzz_receive_parser.cpp for why after).
    static flc::test::EngineFixture f;
    if (!flc::test::resetCheckEnabled()) {
        std::ignore = boxPath(f, data, size);
        f.resetEngineWindows();
        return 0;
    }
    flc::test::EngineFixture fresh;
    if (!flc::test::sameState(f, fresh)) {
        __builtin_trap();
    }
    if (boxPath(f, data, size) != boxPath(fresh, data, size) || !flc::test::sameState(f, fresh)) {
        __builtin_trap();
    }
    f.resetEngineWindows();
    return 0;
}
