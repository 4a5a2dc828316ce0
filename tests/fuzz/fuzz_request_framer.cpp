// Bytes from a client of the monitor's sharing port, in any pieces: split into the requests the
// laser would see and the framing faults it would answer with an ErrorReport.
#include "link/CommandTable.h"
#include "link/Frame.h"
#include "link/RequestFramer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

namespace {

using flc::link::ClientRequest;
using flc::link::RequestFramer;

auto fields(const ClientRequest& r) {
    return std::tie(r.isError, r.error, r.code, r.payload);
}

bool same(const std::vector<ClientRequest>& a, const std::vector<ClientRequest>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return fields(x) == fields(y); });
}

std::size_t longestFrame() {
    std::size_t longest = 0;
    for (unsigned c = 0; c < 256; ++c) {
        longest =
            std::max<std::size_t>(longest, flc::link::requestLength(static_cast<std::uint8_t>(c)));
    }
    return longest + flc::link::kFrameOverhead;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::size_t kLongest = longestFrame();
    const std::span<const std::uint8_t> bytes(data, size);

    RequestFramer whole;
    const auto requests = whole.feed(bytes);
    if (whole.buffered() > kLongest) {
        __builtin_trap(); // never more than one frame's bytes
    }

    // How the bytes arrive must not matter.
    RequestFramer pieces;
    std::vector<ClientRequest> split;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = std::min<std::size_t>(1 + data[i] % 16, size - i);
        for (auto& r : pieces.feed(bytes.subspan(i, n))) {
            split.push_back(std::move(r));
        }
        if (pieces.buffered() > kLongest) {
            __builtin_trap();
        }
        i += n;
    }
    if (!same(requests, split) || pieces.buffered() != whole.buffered()) {
        __builtin_trap();
    }

    for (const ClientRequest& r : requests) {
        if (r.isError) {
            if ((r.error != 0 && r.error != 1 && r.error != 3 && r.error != 4) ||
                !r.payload.empty()) {
                __builtin_trap();
            }
            continue;
        }
        // A request passed on is well formed: built again, it frames to itself alone.
        const std::uint8_t length = flc::link::requestLength(r.code);
        if (length == 0 || r.payload.size() + 1 != length) {
            __builtin_trap();
        }
        RequestFramer again;
        const auto back = again.feed(flc::link::buildFrame(r.code, length, r.payload));
        if (back.size() != 1 || !same(back, {r}) || again.buffered() != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
