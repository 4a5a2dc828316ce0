/*
 * Packs the 23-byte request from its record in the settings block, parses 71-byte replies, orders
 * and formats the found list, and keeps the selected laser's record. The two builders write only
 * their own fields into the request record, then call assembleRequest so the stored checksum
 * matches. Replies are checked by start byte, length and an 8-bit sum before any field is read.
 * Addresses in the settings block are written octet by octet, first octet at the lowest offset.
 */
#include "net/DiscoveryPackets.h"

#include "core/Text.h"

#include <algorithm>

namespace flc::net::discovery {

using state::SettingsBlock;

namespace {

constexpr std::size_t kRecord = SettingsBlock::DiscoveryRequest;
// Record offsets of the datagram's bytes: byte 1 at 0, byte 2 as a 32-bit value at 4, bytes
// 3-14 at 8, bytes 15-18 at 20, bytes 19-22 at 24.
constexpr std::size_t kCodeAt = 0;
constexpr std::size_t kDhcpAt = 4;
constexpr std::size_t kAddressesAt = 8;
constexpr std::size_t kIdentifierAt = 20;
constexpr std::size_t kTailAt = 24;
// Offset 27 is the record's last byte (kRecordSize 28); the datagram's checksum is stored back
// here.
constexpr std::size_t kChecksumAt = 27;

// Selected laser record offsets.
constexpr std::size_t kSel = SettingsBlock::SelectedLaser;
constexpr std::size_t kSelReplyByte = 4;
constexpr std::size_t kSelValues = 8;
constexpr std::size_t kSelSerial = 20;
constexpr std::size_t kSelType = 26;

// Reply offsets.
constexpr std::size_t kReplySerial = 2;
constexpr std::size_t kReplyMac = 8;
constexpr std::size_t kReplyValues = 14;
constexpr std::size_t kReplyType = 26;
constexpr std::size_t kReplyIdentifier = 66;
constexpr std::size_t kReplyChecksum = 70;
constexpr std::size_t kSerialLength = 6;
constexpr std::size_t kTypeLength = 40;

// Sum modulo 256, e.g. bytes 0xFF and 0x02 give 0x01.
std::uint8_t sum(std::span<const std::uint8_t> bytes) {
    unsigned s = 0;
    for (const std::uint8_t b : bytes) {
        s += b;
    }
    return static_cast<std::uint8_t>(s);
}

/// Characters up to the first zero, at most `length`.
std::string textField(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

void writeOctets(SettingsBlock& s, std::size_t offset, const Octets& o) {
    for (std::size_t i = 0; i < o.size(); ++i) {
        s.setU8(offset + i, o[i]);
    }
}

} // namespace

void buildDiscoverRequest(SettingsBlock& settings, const Octets& identifier) {
    settings.setU8(kRecord + kCodeAt, kCodeDiscover);
    writeOctets(settings, kRecord + kIdentifierAt, identifier);
    (void)assembleRequest(settings);
}

void buildIpConfigRequest(SettingsBlock& settings, const IpConfig& config) {
    settings.setU8(kRecord + kCodeAt, kCodeIpConfig);
    settings.setI32(kRecord + kDhcpAt, config.dhcp ? 1 : 0);
    writeOctets(settings, kRecord + kAddressesAt, config.address);
    writeOctets(settings, kRecord + kAddressesAt + 4, config.mask);
    writeOctets(settings, kRecord + kAddressesAt + 8, config.gateway);
    // Bytes 15-20 sit at record offsets 20-25.
    const std::string serial = core::format("%i", static_cast<int>(config.serialNumber));
    // E.g. serial 1234 gives "1234" then two zero bytes; 12345678 keeps "123456"; a negative
    // number keeps its '-'. Characters 5 and 6 land at offsets 24-25, which become datagram bytes
    // 19-20.
    for (std::size_t i = 0; i < kSerialLength; ++i) {
        settings.setU8(kRecord + kIdentifierAt + i,
                       i < serial.size() ? static_cast<std::uint8_t>(serial[i]) : 0);
    }
    (void)assembleRequest(settings);
}

Request assembleRequest(SettingsBlock& settings) {
    Request r{};
    r[0] = kStartByte;
    r[1] = settings.u8(kRecord + kCodeAt);
    // Only the single byte at offset 4 is sent as datagram byte 2.
    r[2] = settings.u8(kRecord + kDhcpAt);
    for (std::size_t i = 0; i < 12; ++i) {
        r[3 + i] = settings.u8(kRecord + kAddressesAt + i);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        r[15 + i] = settings.u8(kRecord + kIdentifierAt + i);
        r[19 + i] = settings.u8(kRecord + kTailAt + i);
    }
    // Byte 21 always goes out as zero and byte 22 is overwritten by the checksum, so record
    // offsets 26-27 never reach the wire as stored; both are rewritten below to match what is
    // sent.
    r[21] = 0;
    // The sum covers bytes 0-21, start byte 0x1B included.
    r[22] = sum(std::span(r).first(22));
    settings.setU8(kRecord + kTailAt + 2, 0);
    settings.setU8(kRecord + kChecksumAt, r[22]);
    return r;
}

FoundLaser parseReply(std::span<const std::uint8_t> datagram, Ipv4 sender) {
    FoundLaser f;
    // A longer datagram keeps its first 71 bytes; a shorter one is zero-padded and fails the
    // length test below.
    f.kept = std::min(datagram.size(), kReplySize);
    std::copy_n(datagram.begin(), f.kept, f.bytes.begin());
    f.sender = sender;
    const auto& b = f.bytes;
    f.valid = f.kept == kReplySize && b[0] == kStartByte &&
              b[kReplyChecksum] == sum(std::span(b).first(kReplyChecksum));
    if (!f.valid) {
        return f;
    }
    f.serial = textField(std::span(b).subspan(kReplySerial, kSerialLength));
    std::copy_n(b.begin() + kReplyMac, f.mac.size(), f.mac.begin());
    // E.g. byte 0xFF gives -1.
    f.replyByte = static_cast<std::int8_t>(b[1]);
    f.laserType = textField(std::span(b).subspan(kReplyType, kTypeLength));
    std::copy_n(b.begin() + kReplyIdentifier, f.identifier.size(), f.identifier.begin());
    return f;
}

std::vector<std::size_t> listedOrder(std::span<const FoundLaser> found) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].valid) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return found[a].sender < found[b].sender;
    });
    return order;
}

std::string listLine(int row, const FoundLaser& l) {
    const Ipv4 a = l.sender;
    return core::format("%03i  %s   %03i.%03i.%03i.%03i   %02X-%02X-%02X-%02X-%02X-%02X   %s", row,
                        l.serial.c_str(), static_cast<int>(a >> 24),
                        static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                        static_cast<int>(a & 0xFF), l.mac[0], l.mac[1], l.mac[2], l.mac[3],
                        l.mac[4], l.mac[5], l.laserType.c_str());
}

// Record layout: address at 0-3, byte 1 as a 32-bit value at 4, reply bytes 14-25 at 8-19, raw
// serial bytes at 20-25, raw type bytes at 26-65.
void storeSelectedLaser(SettingsBlock& settings, const FoundLaser& l) {
    writeAddress(settings, kSel, l.sender);
    settings.setI32(kSel + kSelReplyByte, l.replyByte);
    for (std::size_t i = 0; i < 12; ++i) {
        settings.setU8(kSel + kSelValues + i, l.bytes[kReplyValues + i]);
    }
    for (std::size_t i = 0; i < kSerialLength; ++i) {
        settings.setU8(kSel + kSelSerial + i, l.bytes[kReplySerial + i]);
    }
    for (std::size_t i = 0; i < kTypeLength; ++i) {
        settings.setU8(kSel + kSelType + i, l.bytes[kReplyType + i]);
    }
    // The zero at offset 66 ends the record at its 67 bytes and terminates a type that fills all
    // 40 bytes.
    settings.setU8(kSel + kSelType + kTypeLength, 0);
}

Ipv4 selectedLaserAddress(const SettingsBlock& settings) {
    return readAddress(settings, kSel);
}

void setSelectedLaserAddress(SettingsBlock& settings, Ipv4 address) {
    writeAddress(settings, kSel, address);
}

Ipv4 readAddress(const SettingsBlock& settings, std::size_t offset) {
    Ipv4 a = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // E.g. bytes C0 A8 01 05 build 0xC0A80105, shown as 192.168.1.5.
        a = (a << 8) | settings.u8(offset + i);
    }
    return a;
}

void writeAddress(SettingsBlock& settings, std::size_t offset, Ipv4 address) {
    for (std::size_t i = 0; i < 4; ++i) {
        settings.setU8(offset + i, static_cast<std::uint8_t>(address >> (24 - 8 * i)));
    }
}

std::string dottedAddress(Ipv4 a) {
    return core::format("%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

} // namespace flc::net::discovery
