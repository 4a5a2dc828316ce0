/*
 * Answers discovery datagrams for the Ethernet interface. handle() accepts only a 23-byte frame
 * that starts with the start byte and whose last byte is the 8-bit sum of the first 22. It replies
 * to discover requests, and for configure-IP requests naming this laser's serial it first applies
 * the IP set-up to the model. Replies are built from the model's current settings, so a
 * configuration already shows in its own reply. The counters record answered, ignored and applied
 * requests.
 */
#include "DiscoveryResponder.h"

#include "NetworkInfo.h"

#include <algorithm>
#include <numeric>

namespace q7sim {

namespace {

constexpr std::uint8_t kStart = 0x1B;

std::uint8_t sum8(std::span<const std::uint8_t> bytes) {
    // Sum of all bytes modulo 256; e.g. 0x1B and 0xF0 sum to 0x10B, which truncates to 0x0B.
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0U));
}

std::uint32_t getBigEndian(std::span<const std::uint8_t> p, std::size_t at) {
    return (static_cast<std::uint32_t>(p[at]) << 24) |
           (static_cast<std::uint32_t>(p[at + 1]) << 16) |
           (static_cast<std::uint32_t>(p[at + 2]) << 8) | p[at + 3];
}

void putBigEndian(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

} // namespace

DiscoveryOutcome DiscoveryResponder::handle(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kRequestSize || datagram[0] != kStart ||
        datagram[22] != sum8(datagram.first(22))) {
        ++counters_.ignored;
        return {};
    }
    const std::uint8_t code = datagram[1];
    DiscoveryOutcome out;
    if (code == kConfigureIp) {
        if (!namesThisLaser(datagram)) {
            ++counters_.ignored; // another laser's configuration
            return {};
        }
        // The set-up is applied before reply() runs, so the reply already carries the new mask and
        // gateway.
        out.note = apply(datagram);
    } else if (code != kDiscover) {
        ++counters_.ignored;
        return {};
    }
    out.reply = reply(code);
    ++counters_.answered;
    return out;
}

std::vector<std::uint8_t> DiscoveryResponder::reply(std::uint8_t code) const {
    std::vector<std::uint8_t> b(kReplySize, 0);
    b[0] = kStart;
    b[1] = code;
    const std::string& serial = model_.config().serial;
    // The serial fills bytes 2..7; a shorter serial leaves zero padding and a longer one is cut to
    // six characters.
    std::copy_n(serial.begin(), std::min<std::size_t>(serial.size(), 6), b.begin() + 2);
    const auto mac = static_cast<std::uint32_t>(model_.setting(setting::kMac));
    const std::uint8_t tail[3] = {static_cast<std::uint8_t>(mac),
                                  static_cast<std::uint8_t>(mac >> 8),
                                  static_cast<std::uint8_t>(mac >> 16)};
    // The last three MAC bytes are the low three bytes of the MAC setting in little-endian order:
    // a setting of 0x123456 gives 56 34 12.
    const std::uint8_t macBytes[6] = {0x0A, 0x5D, 0xE3, tail[0], tail[1], tail[2]};
    std::copy_n(macBytes, 6, b.begin() + 8);
    putBigEndian(b, 14, model_.setting(setting::kCurrentIp));
    putBigEndian(b, 18, model_.setting(setting::kIpMask));
    putBigEndian(b, 22, model_.setting(setting::kGateway));
    const std::string type = model_.laserTypeText();
    std::copy_n(type.begin(), std::min<std::size_t>(type.size(), 40), b.begin() + 26);
    // Identifier: the wrapped firmware's laser type, then the MAC tail, so each unit differs.
    b[66] = 2;
    std::copy_n(tail, 3, b.begin() + 67);
    // The checksum over bytes 0..69 goes in the last byte, by the same rule the request is checked
    // with.
    b[70] = sum8(std::span<const std::uint8_t>(b).first(70));
    return b;
}

bool DiscoveryResponder::namesThisLaser(std::span<const std::uint8_t> request) const {
    std::uint8_t own[6] = {};
    const std::string& serial = model_.config().serial;
    std::copy_n(serial.begin(), std::min<std::size_t>(serial.size(), 6), own);
    // Request bytes 15..20 must equal the serial's first six characters, zero padded, the same way
    // reply() writes them.
    return std::equal(own, own + 6, request.begin() + 15);
}

std::string DiscoveryResponder::apply(std::span<const std::uint8_t> request) {
    const bool dhcp = request[2] != 0;
    // Address, mask and gateway arrive big-endian at bytes 3, 7 and 11; e.g. bytes C0 A8 00 0A
    // give 0xC0A8000A.
    const auto ip = static_cast<std::int32_t>(getBigEndian(request, 3));
    const auto mask = static_cast<std::int32_t>(getBigEndian(request, 7));
    const auto gateway = static_cast<std::int32_t>(getBigEndian(request, 11));
    // forceSetting() stores the values without the access-level and range checks that setSetting()
    // applies.
    model_.forceSetting(setting::kEthernetMode, dhcp ? 1 : 0);
    model_.forceSetting(setting::kIpAddress, ip);
    model_.forceSetting(setting::kIpMask, mask);
    model_.forceSetting(setting::kGateway, gateway);
    ++counters_.applied;
    return std::string("IP set-up from a remote request: ") + (dhcp ? "DHCP" : "static") + " IP " +
           NetworkInfo::dotted(ip) + " mask " + NetworkInfo::dotted(mask) + " gateway " +
           NetworkInfo::dotted(gateway);
}

} // namespace q7sim
