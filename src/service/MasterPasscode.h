#pragma once

#include <string_view>

namespace flc::service {

/// The passcode that makes the laser reveal the level passcodes, fixed when the program is
/// built (CMake cache value FLC_MASTER_PASSCODE). Never write it to a log or a window.
[[nodiscard]] std::string_view masterPasscode();

} // namespace flc::service
