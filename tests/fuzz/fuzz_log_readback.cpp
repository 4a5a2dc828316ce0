// The read-back of an existing event log file: any bytes, in any split.
#include "logging/LogLines.h"
#include "logging/LogReadBack.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::logging::LogReadBack;
    using flc::logging::Recorded;
    namespace lines = flc::logging::lines;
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
    std::string file;
    for (std::size_t i = 0; i < whole.flags.size(); ++i) {
        file += lines::flagLine("01 00:00:00", i, whole.flags[i]);
    }
    file += lines::stateLine("01 00:00:00", whole.state);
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
