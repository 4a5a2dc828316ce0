/*
 * Reassembles request frames from a byte stream. feed appends bytes and parse extracts every
 * complete frame, while expire reports a stalled partial frame or stray bytes once the timeout
 * passes without input. Each frame is a start byte, a length byte, the code, its payload, a stop
 * byte and a checksum. Results are requests or link errors, in arrival order.
 */
#include "RequestParser.h"

#include "link/Frame.h"

#include <algorithm>

namespace q7sim {

using flc::link::kStartByte;
using flc::link::kStopByte;

namespace {

ParsedRequest errorOf(LinkError e) {
    ParsedRequest r;
    r.isError = true;
    r.error = e;
    return r;
}

} // namespace

std::vector<ParsedRequest> RequestParser::feed(std::span<const std::uint8_t> bytes,
                                               std::int64_t nowMs) {
    std::vector<ParsedRequest> out;
    // Empty input leaves lastByteMs_ alone, so the silence timer keeps running.
    if (bytes.empty()) {
        return out;
    }
    lastByteMs_ = nowMs;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<long>(old));
    parse(out);
    return out;
}

std::vector<ParsedRequest> RequestParser::expire(std::int64_t nowMs) {
    std::vector<ParsedRequest> out;
    // Nothing happens until timeoutMs_ of silence has passed. Then a partial frame is discarded as
    // CommandTimeout, or bytes without a start byte give a single NoStartByte.
    if (nowMs - lastByteMs_ < timeoutMs_) {
        return out;
    }
    if (!buffer_.empty()) {
        out.push_back(errorOf(LinkError::CommandTimeout));
        buffer_.clear();
    } else if (skippedGarbage_ > 0) {
        out.push_back(errorOf(LinkError::NoStartByte));
    }
    skippedGarbage_ = 0;
    return out;
}

void RequestParser::reset() {
    buffer_.clear();
    skippedGarbage_ = 0;
}

void RequestParser::parse(std::vector<ParsedRequest>& out) {
    for (;;) {
        const auto start = std::find(buffer_.begin(), buffer_.end(), kStartByte);
        // Bytes before a start byte are counted and dropped; three bytes (start, length, code) are
        // needed to go on.
        skippedGarbage_ += static_cast<std::size_t>(start - buffer_.begin());
        buffer_.erase(buffer_.begin(), start);
        if (buffer_.size() < 3) {
            return;
        }
        skippedGarbage_ = 0;
        const std::uint8_t code = buffer_[2];
        const bool known = code >= 1 && code < flc::link::kCommandCount;
        if (buffer_[1] == 0 || !known) {
            // Code 0 or outside the table: its length is unknown, so answer at once and let the
            // rest of the frame be skipped as garbage up to the next start byte.
            out.push_back(errorOf(LinkError::NotSupported));
            buffer_.erase(buffer_.begin());
            continue;
        }
        // length counts the code and the payload. For length 3 the payload is bytes 3 and 4, the
        // stop byte is byte 5, and the checksum is byte 6, computed over bytes 0..5.
        const std::size_t length = flc::link::requestLength(code);
        const std::size_t frameSize = length + flc::link::kFrameOverhead;
        if (buffer_.size() < frameSize) {
            return;
        }
        if (buffer_[length + 2] != kStopByte) {
            out.push_back(errorOf(LinkError::NoStopByte));
            // Dropping only the start byte lets a start byte inside the bad frame begin the next
            // one.
            buffer_.erase(buffer_.begin());
            continue;
        }
        const std::span<const std::uint8_t> frame{buffer_.data(), frameSize};
        // The checksum is checked before the length byte, so a frame with both wrong reports
        // Checksum; either way the whole frame is consumed.
        if (flc::link::checksum(frame.first(length + 3)) != frame[length + 3]) {
            out.push_back(errorOf(LinkError::Checksum));
        } else if (buffer_[1] != length) {
            out.push_back(errorOf(LinkError::IncorrectDataBytes));
        } else {
            ParsedRequest r;
            r.code = code;
            r.payload.assign(frame.begin() + 3, frame.begin() + 2 + static_cast<long>(length));
            out.push_back(std::move(r));
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(frameSize));
    }
}

} // namespace q7sim
