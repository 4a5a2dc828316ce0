#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace q7sim {

/// Error codes the laser puts into an ErrorReport (code 0) frame.
enum class LinkError : std::uint8_t {
    NotSupported = 0,
    Checksum = 1,
    NoStartByte = 2,
    NoStopByte = 3,
    IncorrectDataBytes = 4,
    Overrun = 5,
    Parity = 6,
    Framing = 7,
    BufferOverflow = 8,
    Unspecified = 9,
    CommandTimeout = 10,
};

/// One unit of work for the device: a well-formed request or a framing error to report.
struct ParsedRequest {
    bool isError = false;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> payload; ///< the L-1 bytes after the code
    LinkError error = LinkError::NotSupported;
};

/// Incremental parser of request frames. Lengths come from the command table, never from
/// byte 1. Bytes before a start byte are skipped; a frame whose stop byte is missing gives up
/// only its start byte, so the parser resynchronises on the next one. A partial frame (or
/// garbage with no start byte) that sees no new byte for the inter-byte time-out is reported.
class RequestParser {
public:
    static constexpr std::int64_t kDefaultInterByteTimeoutMs = 500;

    explicit RequestParser(std::int64_t interByteTimeoutMs = kDefaultInterByteTimeoutMs)
        : timeoutMs_(interByteTimeoutMs) {}

    [[nodiscard]] std::vector<ParsedRequest> feed(std::span<const std::uint8_t> bytes,
                                                  std::int64_t nowMs);
    /// Reports and discards a stalled partial frame or unanswered garbage.
    [[nodiscard]] std::vector<ParsedRequest> expire(std::int64_t nowMs);
    void reset();
    [[nodiscard]] std::size_t buffered() const { return buffer_.size(); }

private:
    void parse(std::vector<ParsedRequest>& out);

    std::vector<std::uint8_t> buffer_;
    std::size_t skippedGarbage_ = 0;
    std::int64_t lastByteMs_ = 0;
    std::int64_t timeoutMs_;
};

} // namespace q7sim
