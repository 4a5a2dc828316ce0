/*
 * Turns one response frame into timed segments according to the active faults. A pending close
 * wins outright, then drops, then corruption, padding and a stray leading byte; finally the frame
 * is cut into near-equal pieces spaced kSplitGapMs apart. Counted faults decrement as they fire;
 * the others persist until clear().
 */
#include "FaultInjector.h"

#include <algorithm>

namespace q7sim {

Shaped FaultInjector::shape(std::vector<std::uint8_t> frame, std::int64_t nowMs,
                            std::int64_t workMs) {
    Shaped out;
    // A close consumes the response without counting it in seen_, so the drop-every rhythm is
    // unaffected.
    if (closeNext_) {
        closeNext_ = false;
        out.closeConnection = true;
        return out;
    }
    ++seen_;
    // With drop-every 3, the third, sixth, ninth responses reaching this point are dropped; seen_
    // counts dropped ones too.
    const bool dropEveryHit = dropEvery_ > 0 && seen_ % dropEvery_ == 0;
    if (dropNext_ > 0 || dropEveryHit) {
        if (dropNext_ > 0) {
            --dropNext_;
        }
        ++dropped_;
        return out;
    }
    if (corruptNext_ > 0 && !frame.empty()) {
        --corruptNext_;
        // Incrementing the last byte, wrapping 0xFF to 0x00, changes it whatever its value.
        frame.back() = static_cast<std::uint8_t>(frame.back() + 1);
    }
    frame.resize(frame.size() + pad_, kPadByte);
    if (strayNext_ > 0) {
        --strayNext_;
        frame.insert(frame.begin(), kStrayByte);
    }

    const std::int64_t due = nowMs + workMs + delayMs_;
    // Pieces are clamped to 1..frame size so none is empty; e.g. a 10-byte frame split 3 ways
    // gives 4, 3 and 3 bytes, due at due, due+5 and due+10 ms.
    const std::size_t pieces =
        std::clamp<std::size_t>(split_, 1, std::max<std::size_t>(frame.size(), 1));
    const std::size_t base = frame.size() / pieces;
    const std::size_t extra = frame.size() % pieces;
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t n = base + (i < extra ? 1 : 0);
        Segment s;
        s.dueMs = due + static_cast<std::int64_t>(i) * kSplitGapMs;
        s.bytes.assign(frame.begin() + static_cast<long>(at),
                       frame.begin() + static_cast<long>(at + n));
        out.segments.push_back(std::move(s));
        at += n;
    }
    return out;
}

std::vector<std::uint8_t> FaultInjector::garbage(std::size_t count) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> out(count);
    for (std::uint8_t& b : out) {
        b = static_cast<std::uint8_t>(byte(random_));
    }
    return out;
}

void FaultInjector::clear() {
    dropNext_ = 0;
    dropEvery_ = 0;
    delayMs_ = 0;
    corruptNext_ = 0;
    strayNext_ = 0;
    split_ = 1;
    pad_ = 0;
    closeNext_ = false;
}

std::string FaultInjector::describe() const {
    std::string s;
    const auto add = [&s](const char* name, std::uint64_t value) {
        if (value != 0) {
            s += ' ';
            s += name;
            s += '=';
            s += std::to_string(value);
        }
    };
    add("drop", dropNext_);
    add("drop-every", dropEvery_);
    add("delay", delayMs_);
    add("corrupt", corruptNext_);
    add("stray", strayNext_);
    add("split", split_ > 1 ? split_ : 0);
    add("pad", pad_);
    add("close-next", closeNext_ ? 1 : 0);
    return s.empty() ? " none" : s;
}

} // namespace q7sim
