#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace flc::core {

/// The serial speeds a laser takes, in the order of the settings' baud index (the laser's own
/// UART setting counts the same speeds from 1, with 0 for automatic).
inline constexpr std::array<std::int32_t, 7> kBauds{2400, 4800, 9600, 19200, 38400, 57600, 115200};

/// The speed at a settings index; empty for an index outside the table. The table never picks
/// a substitute: each caller says what an unknown index means to it.
[[nodiscard]] constexpr std::optional<std::int32_t> baudOfIndex(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(kBauds.size())) {
        return std::nullopt;
    }
    return kBauds[static_cast<std::size_t>(index)];
}

/// The settings index of a speed; empty for a speed the laser does not take.
[[nodiscard]] constexpr std::optional<std::int32_t> indexOfBaud(std::int32_t baud) {
    for (std::size_t i = 0; i < kBauds.size(); ++i) {
        if (kBauds[i] == baud) {
            return static_cast<std::int32_t>(i);
        }
    }
    return std::nullopt;
}

/// The speeds as refusals list them: "2400, 4800, ..., 115200".
[[nodiscard]] inline std::string baudList() {
    std::string text;
    for (const std::int32_t baud : kBauds) {
        text += (text.empty() ? "" : ", ") + std::to_string(baud);
    }
    return text;
}

} // namespace flc::core
