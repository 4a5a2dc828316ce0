#pragma once

#include <functional>
#include <string_view>

namespace flc::laser {

/// Shows a text in the non-blocking error window centred on the operator window.
using ShowError = std::function<void(std::string_view)>;

} // namespace flc::laser
