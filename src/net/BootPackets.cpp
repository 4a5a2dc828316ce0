/*
 * Builds and checks the raw bytes of the boot exchange: the 30-byte wake packet, the BOOTP request
 * test and reply, and the TFTP opcode, error, DATA and ACK packets. Each function works only on
 * the span or array it is given and returns a new buffer or a yes/no, with no state kept between
 * calls. Multi-byte fields are written and read most significant byte first.
 */
#include "net/BootPackets.h"

#include <algorithm>

namespace flc::net::boot {

namespace {

constexpr std::size_t kChaddr = 28;
constexpr std::size_t kYiaddr = 16;
constexpr std::size_t kSiaddr = 20;
constexpr std::size_t kSname = 44;
constexpr std::size_t kFile = 108;
constexpr std::string_view kRrqOnly = "Only RRQ is supported!";

// Writes `a` most significant byte first, so 0xC0A80001 becomes the bytes 192, 168, 0, 1 at
// out[at] to out[at + 3].
void putIpv4(std::span<std::uint8_t> out, std::size_t at, Ipv4 a) {
    out[at] = static_cast<std::uint8_t>(a >> 24);
    out[at + 1] = static_cast<std::uint8_t>(a >> 16);
    out[at + 2] = static_cast<std::uint8_t>(a >> 8);
    out[at + 3] = static_cast<std::uint8_t>(a);
}

// Folds only the ASCII capitals A to Z; every other byte, including any above 127, passes through
// unchanged.
char lower(std::uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

} // namespace

std::array<std::uint8_t, kMagicSize> magicPacket(const Mac& target) {
    std::array<std::uint8_t, kMagicSize> p{};
    std::fill_n(p.begin(), 6, 0xAA);
    for (std::size_t i = 0; i < 4; ++i) {
        std::copy(target.begin(), target.end(), p.begin() + 6 + 6 * i);
    }
    return p;
}

bool isBootRequestFor(std::span<const std::uint8_t> r, const Mac& target) {
    // The name and its terminating zero must both have arrived.
    if (r.size() < kSname + kServerName.size() + 1) {
        return false;
    }
    if (r[0] != 1 || r[1] != 1 || r[2] != 6 ||
        !std::equal(target.begin(), target.end(), r.begin() + kChaddr)) {
        return false;
    }
    for (std::size_t i = 0; i < kServerName.size(); ++i) {
        if (lower(r[kSname + i]) != kServerName[i]) {
            return false;
        }
    }
    return r[kSname + kServerName.size()] == 0;
}

std::array<std::uint8_t, kBootReplySize> bootReply(std::span<const std::uint8_t> request,
                                                   Ipv4 yourAddress, Ipv4 serverAddress) {
    std::array<std::uint8_t, kBootReplySize> p{};
    // A request shorter than 300 bytes leaves the rest of the zero-filled reply at zero; a longer
    // one is cut at 300.
    std::copy_n(request.begin(), std::min(request.size(), p.size()), p.begin());
    p[0] = 2;
    putIpv4(p, kYiaddr, yourAddress);
    putIpv4(p, kSiaddr, serverAddress);
    std::copy(kBootFile.begin(), kBootFile.end(), p.begin() + kFile);
    p[kFile + kBootFile.size()] = 0;
    return p;
}

std::optional<std::uint16_t> opcode(std::span<const std::uint8_t> packet) {
    if (packet.size() < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(packet[0] << 8 | packet[1]);
}

std::vector<std::uint8_t> rrqOnlyError() {
    // Sized first: GCC 12 warns falsely on inserting into a small vector in optimised builds.
    std::vector<std::uint8_t> p(4 + kRrqOnly.size() + 1, 0);
    p[1] = Error;
    p[3] = 4;
    std::copy(kRrqOnly.begin(), kRrqOnly.end(), p.begin() + 4);
    return p;
}

std::vector<std::uint8_t> dataPacket(std::span<const std::uint8_t> file, std::uint32_t block) {
    // For a 1000-byte file, block 1 carries bytes 0 to 511 and block 2 carries 1000 % 512 = 488
    // bytes from offset 512. Block 3 carries none. For 1024 bytes, block 2 is full and block 3 is
    // an empty packet. Block 0 always gives an empty packet.
    const std::uint64_t start = block > 0 ? (std::uint64_t{block} - 1) * kBlockSize : 0;
    std::size_t count = 0;
    if (block > 0 && std::uint64_t{block} * kBlockSize <= file.size()) {
        count = kBlockSize;
    } else if (block > 0 && start < file.size()) {
        count = file.size() % kBlockSize;
    }
    std::vector<std::uint8_t> p(4 + count);
    p[1] = Data;
    p[2] = static_cast<std::uint8_t>(block >> 8);
    p[3] = static_cast<std::uint8_t>(block);
    if (count > 0) {
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(start), count, p.begin() + 4);
    }
    return p;
}

bool isAckOf(std::span<const std::uint8_t> packet, std::uint32_t block) {
    return packet.size() >= 4 && opcode(packet) == Ack &&
           (packet[2] << 8 | packet[3]) == static_cast<int>(block & 0xFFFFU);
}

} // namespace flc::net::boot
