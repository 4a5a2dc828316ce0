#pragma once

#include <string>

namespace q7sim {

/// The master passcode a simulated laser leaves the factory with: the build's
/// FLC_MASTER_PASSCODE, so that the program built alongside can reveal the level passcodes.
[[nodiscard]] std::string defaultMasterPasscode();

} // namespace q7sim
