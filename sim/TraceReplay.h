#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7sim {

/// A recorded protocol trace as a laser: each recorded request and the response that followed
/// it. Reads the program's trace lines ("<seconds> TX|RX <name> <hex bytes>", '#' comments).
class TraceReplay {
public:
    struct Exchange {
        std::vector<std::uint8_t> request;
        /// Empty when the recorded request went unanswered: the replay stays silent too.
        std::vector<std::uint8_t> response;
    };

    /// Empty on success, else what is wrong (with the line number).
    [[nodiscard]] std::string parse(std::string_view text);
    [[nodiscard]] std::string load(const std::string& path);

    /// The recorded answer to a request frame, following the recording in order: the next
    /// exchange with the same request bytes from where the replay stands, else the nearest
    /// with the same bytes anywhere, else one with the same command code. Empty when the trace
    /// never saw the command; an empty vector when it was recorded unanswered.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>>
    answer(std::span<const std::uint8_t> request);

    [[nodiscard]] std::size_t exchanges() const { return exchanges_.size(); }
    [[nodiscard]] std::size_t position() const { return cursor_; }

private:
    [[nodiscard]] std::optional<std::size_t>
    find(const std::function<bool(const Exchange&)>& match) const;

    std::vector<Exchange> exchanges_;
    std::size_t cursor_ = 0;
};

} // namespace q7sim
