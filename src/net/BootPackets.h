#pragma once

#include "net/UdpSockets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace flc::net::boot {

// The boot loader's side of the exchange is RFC 951 BOOTP and RFC 1350 TFTP. These are pure
// functions over the bytes received; none reads beyond them.

using Mac = std::array<std::uint8_t, 6>;

inline constexpr std::uint16_t kMagicPort = 9;
inline constexpr std::uint16_t kBootpPort = 67;
inline constexpr std::uint16_t kTftpPort = 69;
inline constexpr std::size_t kMagicSize = 30;
/// What is taken of a received request; longer datagrams are cut.
inline constexpr std::size_t kReceiveSize = 700;
inline constexpr std::size_t kBootReplySize = 300;
inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::string_view kServerName = "stellaris";
inline constexpr std::string_view kBootFile = "firmware.bin";

enum Opcode : std::uint16_t { Rrq = 1, Wrq = 2, Data = 3, Ack = 4, Error = 5 };

/// Six bytes 0xAA, then the MAC four times.
[[nodiscard]] std::array<std::uint8_t, kMagicSize> magicPacket(const Mac& target);

/// A BOOTP request (op 1, Ethernet, 6-byte address) from `target` naming the server
/// "stellaris" in any letter case.
[[nodiscard]] bool isBootRequestFor(std::span<const std::uint8_t> request, const Mac& target);

/// The answer: the request's first 300 bytes (zero beyond what was received) with op 2, your
/// address, the server's address and the boot file name "firmware.bin".
[[nodiscard]] std::array<std::uint8_t, kBootReplySize>
bootReply(std::span<const std::uint8_t> request, Ipv4 yourAddress, Ipv4 serverAddress);

/// The TFTP opcode (big-endian); empty for a datagram shorter than two bytes.
[[nodiscard]] std::optional<std::uint16_t> opcode(std::span<const std::uint8_t> packet);

/// The ERROR packet for anything but a read request: code 4, "Only RRQ is supported!" (27 bytes).
[[nodiscard]] std::vector<std::uint8_t> rrqOnlyError();

/// DATA of block `block` (counted from 1): 512 file bytes, the remainder in the last block, none
/// in a last block when the size is a multiple of 512. The block number on the wire is 16 bits.
[[nodiscard]] std::vector<std::uint8_t> dataPacket(std::span<const std::uint8_t> file,
                                                   std::uint32_t block);

/// An ACK of `block` (its low 16 bits, as on the wire).
[[nodiscard]] bool isAckOf(std::span<const std::uint8_t> packet, std::uint32_t block);

} // namespace flc::net::boot
