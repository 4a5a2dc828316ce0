// Arbitrary bytes from the laser, delivered in arbitrary pieces, interleaved with requests.
#include "ResetCheck.h"
#include "support/EngineFixture.h"

#include <cstddef>
#include <cstdint>

namespace {

void drive(flc::test::EngineFixture& f, const std::uint8_t* data, std::size_t size) {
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and reset after each input, so the next one starts fresh. Resetting after (not
    // before) keeps allocations and frees balanced per input; otherwise libFuzzer suspects a leak
    // in every input and runs it a second time to check.
    static flc::test::EngineFixture f;
    if (!flc::test::resetCheckEnabled()) {
        drive(f, data, size);
        f.resetEngineWindows();
        return 0;
    }
    flc::test::EngineFixture fresh;
    if (!flc::test::sameState(f, fresh)) {
        __builtin_trap();
    }
    drive(f, data, size);
    drive(fresh, data, size);
    if (!flc::test::sameState(f, fresh)) {
        __builtin_trap();
    }
    f.resetEngineWindows();
    return 0;
}
