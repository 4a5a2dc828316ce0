#pragma once

#include "state/Windows.h"

namespace flc::laser {

/// Sets every fixed caption, combo-box item list and the language-dependent fonts of the windows
/// for `language` (0 English, 1 Chinese, anything else English). The communications window's
/// port-type list is left to the caller.
void applyLanguage(state::Windows& windows, int language, bool waterCooled);

} // namespace flc::laser
