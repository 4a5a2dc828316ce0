/*
 * Compares a restore's intended memory values with what the laser reports, field by field over
 * MemorySettings::kFields, skipping refused indexes and returning one readable line per mismatch.
 */
#include "cli/ReadBack.h"

#include "core/Text.h"
#include "service/MemorySettings.h"

namespace flc::cli {

namespace {
// Field indexes of the two running time counters, which are checked with a tolerance instead of
// for equality.
constexpr std::uint8_t kOnTime = 15;
constexpr std::uint8_t kEmitTime = 16;
} // namespace

std::vector<std::string> readBackDifferences(const std::array<std::int32_t, 100>& wanted,
                                             const std::array<std::int32_t, 100>& held,
                                             const std::set<std::uint8_t>& refused,
                                             std::int64_t elapsedSeconds) {
    std::vector<std::string> differ;
    for (const auto& f : service::MemorySettings::kFields) {
        if (refused.contains(f.index)) {
            continue;
        }
        // Widened to 64 bits so that h - w cannot overflow for any pair of 32-bit values.
        const std::int64_t w = wanted[f.index];
        const std::int64_t h = held[f.index];
        const bool counter = f.index == kOnTime || f.index == kEmitTime;
        // A counter passes when it did not go back and advanced by at most elapsedSeconds. For
        // example, with wrote 1000 and elapsed 30, held 1020 passes while 1031 or 990 fails.
        const bool stuck = counter ? h >= w && h - w <= elapsedSeconds : h == w;
        if (!stuck) {
            differ.push_back(core::format("%.*s: wrote %lld, the laser holds %lld",
                                          static_cast<int>(f.label.size()), f.label.data(),
                                          static_cast<long long>(w), static_cast<long long>(h)));
        }
    }
    return differ;
}

} // namespace flc::cli
