/*
 * Helpers shared by the simulator tests for exchanging requests with LaserModel. request builds a
 * well-formed request frame from a code and payload. exchange and payloadOf send one request and
 * check that exactly one valid frame with the same code comes back, then unwrap it. stateNibble
 * builds on payloadOf to read the state from a GetStatus answer.
 */
#pragma once

#include "LaserModel.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace q7sim::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes request(std::uint8_t code, std::initializer_list<std::uint8_t> payload = {}) {
    flc::link::RequestBuffer buffer;
    buffer.code = code;
    // Payload bytes fill the buffer from its start; the rest of the buffer stays as RequestBuffer
    // initialised it.
    std::copy(payload.begin(), payload.end(), buffer.payload.begin());
    const auto frame = flc::link::buildRequest(buffer);
    return {frame.view().begin(), frame.view().end()};
}

inline Bytes request(flc::link::Command c, std::initializer_list<std::uint8_t> payload = {}) {
    return request(flc::link::code(c), payload);
}

/// Sends one request and returns the one response frame (empty if there was not exactly one).
inline Bytes exchange(LaserModel& model, const Bytes& frame, std::int64_t nowMs) {
    const auto responses = model.receive(frame, nowMs);
    // EXPECT rather than ASSERT, so the calling test keeps running; the empty return lets
    // payloadOf report "no response".
    EXPECT_EQ(responses.size(), 1U);
    return responses.size() == 1 ? responses[0].frame : Bytes{};
}

/// Response payload (bytes after the code) of a single exchange; checks the framing first.
inline Bytes payloadOf(LaserModel& model, flc::link::Command c,
                       std::initializer_list<std::uint8_t> payload = {}, std::int64_t nowMs = 0) {
    const Bytes frame = exchange(model, request(c, payload), nowMs);
    // A frame needs at least start, length, stop and checksum; fewer bytes means no usable answer.
    if (frame.size() < 4) {
        ADD_FAILURE() << "no response";
        return {};
    }
    EXPECT_EQ(flc::link::checkResponse(frame), flc::link::FrameCheck::Valid);
    EXPECT_EQ(frame[2], flc::link::code(c)) << "answered with code " << int{frame[2]};
    // Drops start, length and code at the front and stop and checksum at the end: a seven-byte
    // GetStatus answer leaves two payload bytes.
    return {frame.begin() + 3, frame.end() - 2};
}

inline std::uint8_t stateNibble(LaserModel& model, std::int64_t nowMs) {
    const Bytes p = payloadOf(model, flc::link::Command::GetStatus, {}, nowMs);
    // 0xFF cannot be a nibble (at most 15), so a failed exchange never looks like a real state.
    return p.empty() ? 0xFF : static_cast<std::uint8_t>(p[0] >> 4);
}

} // namespace q7sim::test
