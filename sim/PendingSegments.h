#pragma once

#include "ControlChannel.h"
#include "FaultInjector.h"
#include "LaserModel.h"

#include <cstdint>
#include <map>
#include <vector>

namespace q7sim {

/// Outgoing laser bytes by the time they are due on the link.
using PendingSegments = std::multimap<std::int64_t, std::vector<std::uint8_t>>;

/// Passes each response through the fault injector and files its segments in pending.
/// Returns false when a fault asks to close the link instead; later responses are dropped.
[[nodiscard]] bool shapeResponses(std::vector<LaserModel::Response> responses, std::int64_t now,
                                  FaultInjector& faults, LinkStats& stats,
                                  PendingSegments& pending);

/// How long the server may sleep in poll(): tickMs, or less when a segment falls due sooner.
[[nodiscard]] int pollTimeout(const PendingSegments& pending, std::int64_t now, int tickMs);

} // namespace q7sim
