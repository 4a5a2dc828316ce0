#include "state/SettingsBlock.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace flc::state {

namespace {
// Accessors silently ignore fields that would not fit: offsets are program constants.
bool fits(std::size_t offset, std::size_t width) {
    return offset <= SettingsBlock::kSize && width <= SettingsBlock::kSize - offset;
}
} // namespace

std::uint32_t SettingsBlock::u32(std::size_t offset) const {
    if (!fits(offset, 4)) {
        return 0;
    }
    return static_cast<std::uint32_t>(bytes_[offset]) |
           (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
}

std::int32_t SettingsBlock::i32(std::size_t offset) const {
    return static_cast<std::int32_t>(u32(offset));
}

std::uint16_t SettingsBlock::u16(std::size_t offset) const {
    if (!fits(offset, 2)) {
        return 0;
    }
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::uint8_t SettingsBlock::u8(std::size_t offset) const {
    return fits(offset, 1) ? bytes_[offset] : 0;
}

void SettingsBlock::setU32(std::size_t offset, std::uint32_t v) {
    if (!fits(offset, 4)) {
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void SettingsBlock::setI32(std::size_t offset, std::int32_t v) {
    setU32(offset, static_cast<std::uint32_t>(v));
}

void SettingsBlock::setU16(std::size_t offset, std::uint16_t v) {
    if (!fits(offset, 2)) {
        return;
    }
    bytes_[offset] = static_cast<std::uint8_t>(v);
    bytes_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void SettingsBlock::setU8(std::size_t offset, std::uint8_t v) {
    if (fits(offset, 1)) {
        bytes_[offset] = v;
    }
}

std::string SettingsBlock::text(std::size_t offset, std::size_t area) const {
    if (!fits(offset, area)) {
        return {};
    }
    const auto* begin = bytes_.data() + offset;
    const auto* end = std::find(begin, begin + area, std::uint8_t{0});
    return std::string(begin, end);
}

void SettingsBlock::setText(std::size_t offset, std::size_t area, std::string_view v) {
    if (!fits(offset, area) || area == 0) {
        return;
    }
    const std::size_t n = std::min(v.size(), area - 1);
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), area, std::uint8_t{0});
    std::copy_n(v.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void SettingsBlock::applyDefaults() {
    static constexpr std::uint16_t kPresets[kPresetCount] = {200, 300, 400, 500, 600};
    setI32(SerialPortNumber, 0);
    setI32(BaudIndex, 0);
    for (int i = 0; i < kPresetCount; ++i) {
        setU16(ReservedPresets + 2 * static_cast<std::size_t>(i), kPresets[i]);
        setU16(PowerPresets + 2 * static_cast<std::size_t>(i), kPresets[i]);
    }
    setI32(EngGetSettingIndex, 0);
    setI32(EngSetSettingIndex, 0);
    setU16(PowerSetpoint, 500);
    setU8(UsbBoxOutputBits, 0);
}

bool SettingsBlock::isCorrupt() const {
    if (i32(BaudIndex) > 6) {
        return true;
    }
    for (int i = 0; i < kPresetCount; ++i) {
        if (u16(PowerPresets + 2 * static_cast<std::size_t>(i)) > kMaxPreset) {
            return true;
        }
    }
    return false;
}

SettingsBlock::LoadResult SettingsBlock::loadBytes(std::span<const std::uint8_t> data) {
    const std::size_t n = std::min(data.size(), kSize);
    std::copy_n(data.begin(), n, bytes_.begin());
    if (isCorrupt()) {
        applyDefaults();
        return LoadResult::Corrupt;
    }
    return LoadResult::Loaded;
}

SettingsBlock::LoadResult SettingsBlock::load(const std::filesystem::path& dir) {
    dir_ = dir;
    std::ifstream in(dir / kFileName, std::ios::binary);
    if (!in) {
        applyDefaults();
        return LoadResult::DefaultsApplied;
    }
    // Read at most one block; anything beyond it is ignored and dropped at the next save.
    std::vector<std::uint8_t> data(kSize);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(kSize));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return loadBytes(data);
}

SettingsBlock::SaveResult SettingsBlock::save() const {
    const auto target = dir_ / kFileName;
    auto temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return SaveResult::CannotWrite;
        }
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(kSize));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return SaveResult::CannotWrite;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return SaveResult::CannotWrite;
    }
    return SaveResult::Saved;
}

} // namespace flc::state
