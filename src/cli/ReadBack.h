#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace flc::cli {

/// After a restore: "label: wrote X, the laser holds Y" for each memory setting whose read-back
/// differs from the file. Refused settings are reported apart and left out here. The on and
/// emit time counters run, so they pass when they advanced by at most `elapsedSeconds`.
[[nodiscard]] std::vector<std::string>
readBackDifferences(const std::array<std::int32_t, 100>& wanted,
                    const std::array<std::int32_t, 100>& held,
                    const std::set<std::uint8_t>& refused, std::int64_t elapsedSeconds);

} // namespace flc::cli
