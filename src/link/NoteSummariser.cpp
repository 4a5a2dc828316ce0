/*
 * Keeps, for each line seen recently, its last-seen time and a count of held repeats. tick emits
 * counts whose window has passed and forgets lines idle for a window; add and addChange call it
 * first, so the window is checked on every note.
 */
#include "link/NoteSummariser.h"

#include <algorithm>

namespace flc::link {

void NoteSummariser::emitHeld(Entry& entry) {
    if (entry.held == 0) {
        return;
    }
    if (sink_) {
        // A count of 3 prints "<line> (repeated 3 times)", and a count of 1 prints "<line>
        // (repeated once)".
        sink_(entry.line + (entry.held == 1
                                ? std::string(" (repeated once)")
                                : " (repeated " + std::to_string(entry.held) + " times)"));
    }
    entry.held = 0;
}

void NoteSummariser::tick(core::Millis now) {
    for (auto& e : entries_) {
        if (e.held > 0 && now - e.heldSince >= windowMs_) {
            emitHeld(e);
        }
    }
    std::erase_if(entries_,
                  [&](const Entry& e) { return e.held == 0 && now - e.lastSeen >= windowMs_; });
}

void NoteSummariser::add(std::string_view line, core::Millis now) {
    tick(now);
    const auto known = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.line == line; });
    if (known != entries_.end()) {
        // heldSince marks only the first held repeat, so the count goes out one window after it,
        // however many repeats follow.
        if (known->held++ == 0) {
            known->heldSince = now;
        }
        known->lastSeen = now;
        return;
    }
    // A new line first flushes every held count, so the counts appear before the line that ended
    // their run.
    for (auto& e : entries_) {
        emitHeld(e);
    }
    if (sink_) {
        sink_(line);
    }
    entries_.push_back({std::string(line), now, 0, 0});
}

void NoteSummariser::addChange(std::string_view line, core::Millis now) {
    tick(now);
    for (auto& e : entries_) {
        emitHeld(e);
    }
    if (sink_) {
        sink_(line);
    }
}

} // namespace flc::link
