// Arbitrary bytes from the laser, delivered in arbitrary pieces, interleaved with requests.
#include "support/EngineFixture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flc::test::EngineFixture f;
    f.windows.comms["StopSpeedButton"].enabled = true; // exercise the traffic grids too
    std::size_t i = 0;
    flc::core::Millis now = 0;
    while (i < size) {
        // First byte of each chunk: its length and what to do before delivering it.
        const std::uint8_t control = data[i++];
        const std::size_t n = std::min<std::size_t>(control & 0x3F, size - i);
        switch (control >> 6) {
        case 0:
            f.poll.step(now);
            break;
        case 1:
            f.engine.applyPause((control & 1) != 0, now);
            break;
        case 2:
            f.engine.checkTimeout(now += 2000);
            break;
        default:
            break;
        }
        f.engine.receive({data + i, n}, ++now);
        i += n;
    }
    return 0;
}
