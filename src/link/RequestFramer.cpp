/*
 * Splits a client's byte stream into request frames, looking up each frame's length by its code in
 * the command table, and reports framing faults with the laser's ErrorReport codes. feed appends
 * bytes one at a time and runs parse after each, which emits every frame or fault that the buffer
 * completes. errorReportFrame builds the reply for a fault.
 */
#include "link/RequestFramer.h"

#include "link/CommandTable.h"
#include "link/Frame.h"

#include <algorithm>
#include <array>

namespace flc::link {

std::vector<ClientRequest> RequestFramer::feed(std::span<const std::uint8_t> bytes) {
    std::vector<ClientRequest> out;
    for (const std::uint8_t b : bytes) {
        // Garbage before a start byte is never kept.
        if (buffer_.empty() && b != kStartByte) {
            continue;
        }
        buffer_.push_back(b);
        parse(out);
    }
    return out;
}

void RequestFramer::parse(std::vector<ClientRequest>& out) {
    while (!buffer_.empty()) {
        if (buffer_[0] != kStartByte) {
            // Dropping bytes one at a time resynchronises on the next start byte left behind after
            // an earlier fault.
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < 3) {
            // The code sits in the third byte, so nothing can be decided before it arrives.
            return;
        }
        const std::uint8_t code = buffer_[2];
        const std::size_t length = requestLength(code);
        if (code == 0 || length == 0) {
            out.push_back({true, 0, code, {}});
            // Only the start byte is consumed, so any start byte after it gets its own try.
            buffer_.erase(buffer_.begin());
            continue;
        }
        const std::size_t total = length + kFrameOverhead;
        if (buffer_.size() < total) {
            return;
        }
        // Start, L and code fill bytes 0 to 2, and the length - 1 payload bytes fill 3 to length +
        // 1. With a length of 5, the stop byte is at 7 and the checksum at 8.
        const std::size_t stopAt = length + 2;
        if (buffer_[stopAt] != kStopByte) {
            out.push_back({true, 3, code, {}});
            buffer_.erase(buffer_.begin());
            continue;
        }
        ClientRequest r;
        r.code = code;
        // A checksum fault is reported before a length-byte mismatch, and either fault consumes
        // the whole frame.
        if (checksum(std::span(buffer_).first(stopAt + 1)) != buffer_[stopAt + 1]) {
            r.isError = true;
            r.error = 1;
        } else if (buffer_[1] != length) {
            r.isError = true;
            r.error = 4;
        } else {
            r.payload.assign(buffer_.begin() + 3, buffer_.begin() + static_cast<long>(stopAt));
        }
        out.push_back(std::move(r));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
    }
}

std::vector<std::uint8_t> errorReportFrame(std::uint8_t error) {
    const std::array<std::uint8_t, 1> payload{error};
    // The reply is a code 0 frame whose only payload byte is the error code.
    return buildFrame(0, responseLength(0), payload);
}

} // namespace flc::link
