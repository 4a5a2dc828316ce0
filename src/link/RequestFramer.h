#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace flc::link {

/// One unit from a client of the sharing port: a well-formed request to forward, or a
/// framing fault the laser would answer with an ErrorReport.
struct ClientRequest {
    bool isError = false;
    /// ErrorReport code the laser gives: 0 unknown command, 1 checksum, 3 no stop byte,
    /// 4 length byte disagreeing with the command table.
    std::uint8_t error = 0;
    std::uint8_t code = 0;
    /// The L-1 payload bytes after the code.
    std::vector<std::uint8_t> payload;
};

/// Splits the bytes a client sends into request frames as the laser frames them: the length
/// comes from the command table by code, bytes before a start byte are skipped, a frame with
/// no stop byte gives up only its start byte. Never holds more than one frame's bytes.
class RequestFramer {
public:
    [[nodiscard]] std::vector<ClientRequest> feed(std::span<const std::uint8_t> bytes);
    void reset() { buffer_.clear(); }
    [[nodiscard]] std::size_t buffered() const { return buffer_.size(); }

private:
    void parse(std::vector<ClientRequest>& out);
    std::vector<std::uint8_t> buffer_;
};

/// The ErrorReport frame carrying `error`.
[[nodiscard]] std::vector<std::uint8_t> errorReportFrame(std::uint8_t error);

} // namespace flc::link
