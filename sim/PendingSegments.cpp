/*
 * Turns laser responses into timed outgoing segments through the fault injector, and tells the
 * server loop how long it may sleep before the earliest segment falls due.
 */
#include "PendingSegments.h"

#include <algorithm>

namespace q7sim {

bool shapeResponses(std::vector<LaserModel::Response> responses, std::int64_t now,
                    FaultInjector& faults, LinkStats& stats, PendingSegments& pending) {
    for (LaserModel::Response& r : responses) {
        Shaped s = faults.shape(std::move(r.frame), now, r.delayMs);
        if (s.closeConnection) {
            return false;
        }
        if (s.segments.empty()) {
            continue;
        }
        ++stats.responsesSent;
        for (Segment& seg : s.segments) {
            // Equal due times keep their insertion order in the multimap, so a response's segments
            // leave in the order they were shaped.
            pending.emplace(seg.dueMs, std::move(seg.bytes));
        }
    }
    return true;
}

int pollTimeout(const PendingSegments& pending, std::int64_t now, int tickMs) {
    if (pending.empty()) {
        return tickMs;
    }
    // A segment due 3 ms ahead with a 5 ms tick gives 3; an overdue one gives 0.
    return static_cast<int>(std::clamp<std::int64_t>(pending.begin()->first - now, 0, tickMs));
}

} // namespace q7sim
