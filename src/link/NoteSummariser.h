#pragma once

#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::link {

/// Keeps a flood of identical notes off standard error. The first occurrence of a line goes out
/// at once; the same line again within the window is held and counted, and goes out later as
/// one "<line> (repeated N times)". A run may be one line or a short cycle of lines (connecting,
/// connected, lost, ...). Held counts go out when a line not seen in the window arrives, so the
/// order stays readable, or when the window has passed since the first held repeat.
class NoteSummariser {
public:
    using Sink = std::function<void(std::string_view)>;

    static constexpr core::Millis kWindowMs = 10000;

    explicit NoteSummariser(Sink sink, core::Millis windowMs = kWindowMs)
        : sink_(std::move(sink)), windowMs_(windowMs) {}

    void add(std::string_view line, core::Millis now);
    /// A change of state: always goes out at once (after the counts held so far), never held,
    /// so the last line a reader sees is the state the link is in.
    void addChange(std::string_view line, core::Millis now);
    /// Emits the counts whose window has passed and forgets lines not seen for a window.
    void tick(core::Millis now);

private:
    struct Entry {
        std::string line;
        core::Millis lastSeen = 0;
        core::Millis heldSince = 0;
        std::uint32_t held = 0;
    };

    void emitHeld(Entry& entry);

    Sink sink_;
    core::Millis windowMs_;
    std::vector<Entry> entries_;
};

} // namespace flc::link
