// A wrapped firmware file of any size or content, validated as the flashing window does.
#include "net/WrappedFirmware.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::net::WrappedFirmware;
    const std::span<const std::uint8_t> file(data, size);
    // The whole input as read, and the same bytes with only half of them counted as read: the
    // rest stands for an older file's bytes left in the buffer, which must never count.
    for (const std::size_t read : {size, size / 2}) {
        if (WrappedFirmware::check(file, read) != WrappedFirmware::Check::Passed) {
            continue;
        }
        const std::uint32_t n =
            static_cast<std::uint32_t>(file[20]) | static_cast<std::uint32_t>(file[21]) << 8 |
            static_cast<std::uint32_t>(file[22]) << 16 | static_cast<std::uint32_t>(file[23]) << 24;
        if (std::uint64_t{n} + 28 > read || file[0] != 'V' || file[1] != 'R' || file[2] != 'K' ||
            file[3] != 2) {
            __builtin_trap();
        }
    }
    return 0;
}
