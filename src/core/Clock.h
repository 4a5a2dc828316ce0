#pragma once

#include <cstdint>

namespace flc::core {

/// Milliseconds on a monotonic time line. The core never reads a clock itself: every entry
/// point that needs the time is given `now`, so tests drive time by hand.
using Millis = std::int64_t;

} // namespace flc::core
