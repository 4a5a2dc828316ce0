// A protocol trace of any content: the program's line reader, its passcode mask and the
// simulator's replay.
#include "link/ProtocolTrace.h"

#include "TraceReplay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (const auto record = flc::link::parseTraceLine(text.substr(start, end - start))) {
            // Anything read back must be written and read again to the same record.
            const auto again = flc::link::parseTraceLine(flc::link::formatTraceLine(*record));
            if (!again || !(*again == *record)) {
                __builtin_trap();
            }
            // Masking passcodes keeps a frame's length and is done once and for all.
            for (const auto d :
                 {flc::link::FrameDirection::Request, flc::link::FrameDirection::Response}) {
                const auto masked = flc::link::maskPasscodes(d, record->bytes);
                if (masked.size() != record->bytes.size() ||
                    flc::link::maskPasscodes(d, masked) != masked) {
                    __builtin_trap();
                }
            }
        }
        start = end + 1;
    }
    q7sim::TraceReplay replay;
    if (replay.parse(text).empty()) {
        // Ask with every recorded request and with the input itself as a request.
        for (std::size_t i = 0; i < replay.exchanges() + 1; ++i) {
            (void)replay.answer({data, std::min<std::size_t>(size, 8 + i)});
        }
    }
    return 0;
}
