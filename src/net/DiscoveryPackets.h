#pragma once

#include "net/UdpSockets.h"
#include "state/SettingsBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flc::net {

/// The discovery and IP configuration datagrams, the request record kept in the settings block
/// and the selected laser's record. Pure functions: no sockets, no windows.
namespace discovery {

inline constexpr std::uint16_t kLaserPort = 58175;
inline constexpr std::uint16_t kLocalPort = 27015;
inline constexpr std::size_t kRequestSize = 23;
inline constexpr std::size_t kReplySize = 71;
inline constexpr std::size_t kReceiveBuffer = 300;
inline constexpr std::size_t kMaxFound = 100;
inline constexpr std::uint8_t kStartByte = 0x1B;
inline constexpr std::uint8_t kCodeDiscover = 0;
inline constexpr std::uint8_t kCodeIpConfig = 6;
/// The request record in the settings block (byte 0 of the datagram is not stored).
inline constexpr std::size_t kRecordSize = 28;
inline constexpr std::size_t kSelectedLaserSize = 67;

using Request = std::array<std::uint8_t, kRequestSize>;
using Octets = std::array<std::uint8_t, 4>;

/// Code 0: writes the request code and the identifier (bytes 15-18), then the checksum; every
/// other byte keeps what the last request of the other kind left.
void buildDiscoverRequest(state::SettingsBlock& settings, const Octets& identifier);

struct IpConfig {
    bool dhcp = false;
    Octets address{};
    Octets mask{};
    Octets gateway{};
    std::int32_t serialNumber = 0;
};
/// Code 6: writes bytes 1-20 (the serial number as decimal text, its first six characters, zero
/// bytes filling up), then the checksum.
void buildIpConfigRequest(state::SettingsBlock& settings, const IpConfig& config);

/// The 23 bytes of the stored request, with a fresh checksum (also stored back).
[[nodiscard]] Request assembleRequest(state::SettingsBlock& settings);

/// One received datagram and, when it is a valid reply, its fields.
struct FoundLaser {
    std::array<std::uint8_t, kReplySize> bytes{}; ///< zero beyond `kept`
    std::size_t kept = 0;
    Ipv4 sender = 0;
    bool valid = false;
    std::string serial; ///< up to 6 characters, up to the first zero
    std::array<std::uint8_t, 6> mac{};
    std::int32_t replyByte = 0; ///< byte 1, sign-extended
    std::string laserType;      ///< up to 40 characters, up to the first zero
    Octets identifier{};
};

/// Keeps the first 71 bytes of a datagram and parses them when byte 0 is 0x1B and byte 70 is
/// the sum of bytes 0-69. A short datagram is never valid.
[[nodiscard]] FoundLaser parseReply(std::span<const std::uint8_t> datagram, Ipv4 sender);

/// Indices of the valid entries, ordered by sender address; equal addresses keep arrival order.
[[nodiscard]] std::vector<std::size_t> listedOrder(std::span<const FoundLaser> found);

/// One list line; `row` counts from 1.
[[nodiscard]] std::string listLine(int row, const FoundLaser& laser);

/// The selected laser's record in the settings block.
void storeSelectedLaser(state::SettingsBlock& settings, const FoundLaser& laser);
[[nodiscard]] Ipv4 selectedLaserAddress(const state::SettingsBlock& settings);
void setSelectedLaserAddress(state::SettingsBlock& settings, Ipv4 address);

/// Addresses kept in the settings block with the first octet in the lowest byte.
[[nodiscard]] Ipv4 readAddress(const state::SettingsBlock& settings, std::size_t offset);
void writeAddress(state::SettingsBlock& settings, std::size_t offset, Ipv4 address);

[[nodiscard]] std::string dottedAddress(Ipv4 address);

} // namespace discovery
} // namespace flc::net
