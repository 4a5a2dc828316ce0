#include "service/TarWriter.h"

#include "core/Text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace flc::service {

namespace {
/// Right-aligned zero-padded octal in `width - 1` digits and a terminating zero byte.
void octal(std::uint8_t* field, std::size_t width, std::uint64_t value) {
    const std::string digits =
        core::format("%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    std::memcpy(field, digits.data(), std::min(digits.size(), width - 1));
    field[width - 1] = 0;
}
} // namespace

void TarWriter::add(std::string_view name, std::string_view text) {
    add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TarWriter::add(std::string_view name, std::span<const std::uint8_t> data) {
    if (name.size() > kMaxName) {
        name = name.substr(name.size() - kMaxName);
    }
    std::array<std::uint8_t, kBlock> h{};
    std::memcpy(h.data(), name.data(), name.size());
    octal(h.data() + 100, 8, 0644);
    octal(h.data() + 108, 8, 0);
    octal(h.data() + 116, 8, 0);
    octal(h.data() + 124, 12, data.size());
    octal(h.data() + 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(mtime_, 0)));
    h[156] = '0';
    std::memcpy(h.data() + 257, "ustar", 6);
    h[263] = '0';
    h[264] = '0';
    // The checksum is computed with its own field read as eight spaces.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const std::uint8_t b : h) {
        sum += b;
    }
    octal(h.data() + 148, 7, sum);
    h[155] = ' ';
    // resize + memcpy rather than insert from a span (GCC 12 warns falsely on that in Release).
    const std::size_t padded = (data.size() + kBlock - 1) / kBlock * kBlock;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + kBlock + padded, 0);
    std::memcpy(bytes_.data() + at, h.data(), kBlock);
    if (!data.empty()) {
        std::memcpy(bytes_.data() + at + kBlock, data.data(), data.size());
    }
}

std::vector<std::uint8_t> TarWriter::finish() const {
    std::vector<std::uint8_t> out = bytes_;
    out.resize(out.size() + 2 * kBlock, 0);
    return out;
}

} // namespace flc::service
