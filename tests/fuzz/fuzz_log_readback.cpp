// The read-back of an existing event log file: any bytes, in any split.
#include "logging/LogLines.h"
#include "logging/LogReadBack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

namespace lines = flc::logging::lines;

/// Every line the round trip below writes, formatted once: formatting them per input took
/// longer than reading the input back.
struct Lines {
    std::array<std::array<std::string, 2>, flc::laser::kAlarmFlagCount> flags;
    std::array<std::string, lines::kStateNames.size()> states;
    Lines() {
        for (std::size_t i = 0; i < flags.size(); ++i) {
            flags[i] = {lines::flagLine("01 00:00:00", i, false),
                        lines::flagLine("01 00:00:00", i, true)};
        }
        for (std::size_t s = 0; s < states.size(); ++s) {
            states[s] = lines::stateLine("01 00:00:00", static_cast<int>(s));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::logging::LogReadBack;
    using flc::logging::Recorded;
    const std::span<const std::uint8_t> bytes(data, size);

    Recorded whole;
    LogReadBack a(whole);
    a.feed(bytes);
    a.finish();
    if (whole.state < 0 || whole.state > 5) {
        __builtin_trap();
    }

    // How the file arrives in reads must not matter.
    Recorded split;
    LogReadBack b(split);
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    b.feed(bytes.first(cut));
    for (const std::uint8_t byte : bytes.subspan(cut)) {
        b.feed({&byte, 1});
    }
    b.finish();
    if (!(split == whole)) {
        __builtin_trap();
    }

    // What was read back, written as the logger writes it, reads back the same.
    static const Lines written;
    std::string file;
    for (std::size_t i = 0; i < whole.flags.size(); ++i) {
        file += written.flags[i][whole.flags[i] ? 1 : 0];
    }
    file += written.states[static_cast<std::size_t>(whole.state)];
    Recorded again;
    again.state = whole.state == 0 ? 5 : 0;
    LogReadBack c(again);
    c.feed({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    c.finish();
    if (!(again == whole)) {
        __builtin_trap();
    }
    return 0;
}
