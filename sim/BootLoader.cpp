/*
 * Simulates an Ethernet interface's boot loader as a state machine that the caller drives. jump
 * arms a wait for a magic packet, magic accepts the wake-up and starts BOOTP, bootp accepts the
 * reply and starts a TFTP read, and tftp collects blocks until a short one ends the file. Each
 * handler first checks phase_ and drops datagrams that do not fit the current phase. Replies are
 * queued in outgoing_ and log lines in log_ rather than sent, so tick must be called with the
 * current time to fire the retries and time-outs kept in deadlineMs_ and tries_. A finished
 * download rewrites the model's Ethernet firmware word, then the loader dallies before returning
 * to Normal.
 */
#include "BootLoader.h"

#include "NetworkInfo.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace q7sim {

namespace {

// Six 0xAA bytes followed by four copies of the unit's six-byte MAC, as magic checks: 6 + 4 × 6 =
// 30.
constexpr std::size_t kMagicSize = 30;
// Length of each request sent; the fields not filled in stay zero.
constexpr std::size_t kBootpSize = 300;
constexpr std::size_t kBootpFixedPart = 236; ///< up to the end of the file field
// Offset of the BOOTP boot-file name; 108 + 128 = 236 is where kBootpFixedPart ends, so a reply of
// that length holds the whole field.
constexpr std::size_t kFileField = 108;
constexpr std::size_t kFileFieldSize = 128;
constexpr std::uint16_t kRrq = 1;
constexpr std::uint16_t kData = 3;
constexpr std::uint16_t kAck = 4;
constexpr std::uint16_t kError = 5;
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFF;

// Big-endian (network order) reads and writes with no bounds checks; callers keep offsets inside
// the buffer, tftp by requiring 4 bytes and bootp 236.
std::uint16_t get16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> p, std::size_t at) {
    return (static_cast<std::uint32_t>(p[at]) << 24) |
           (static_cast<std::uint32_t>(p[at + 1]) << 16) |
           (static_cast<std::uint32_t>(p[at + 2]) << 8) | p[at + 3];
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<std::uint16_t>(v));
}

/// Up to the first zero byte, at most `max` characters, each control or non-ASCII byte
/// shown as '?': texts from the network end up in one-line replies and logs.
std::string printable(std::span<const std::uint8_t> bytes, std::size_t max) {
    std::string text;
    // Stops at the first of: end of the span, a zero byte, or max characters; e.g. bytes
    // 'f','w',0x01,0 with max 10 give "fw?".
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0 && text.size() < max; ++i) {
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    }
    return text;
}

// Names used by stateText; Dally reads as restarted because the application is running again by
// then.
const char* phaseName(BootPhase p) {
    switch (p) {
    case BootPhase::Normal:
        return "normal";
    case BootPhase::AwaitMagic:
        return "await-magic";
    case BootPhase::Bootp:
        return "bootp";
    case BootPhase::Tftp:
        return "tftp";
    case BootPhase::Dally:
        return "restarted";
    }
    return "?";
}

/// Reads "x.y" or "x.y.z" (each 0..255) at `at`; false when the text is not a version.
bool parseVersion(std::span<const std::uint8_t> b, std::size_t at, std::array<unsigned, 3>& v) {
    v = {0, 0, 0};
    std::size_t parts = 0;
    while (parts < 3) {
        std::size_t digits = 0;
        unsigned n = 0;
        while (at < b.size() && b[at] >= '0' && b[at] <= '9' && digits < 3) {
            n = n * 10 + (b[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || n > 255) {
            break;
        }
        v[parts++] = n;
        if (at >= b.size() || b[at] != '.') {
            break;
        }
        ++at;
    }
    return parts >= 2;
}

} // namespace

// The seed feeds only the BOOTP transaction IDs; a fixed seed makes them repeatable.
BootLoader::BootLoader(LaserModel& model, std::uint32_t seed) : model_(model), random_(seed) {}

// The firmware word keeps its low byte and holds major, minor and patch in bytes 1, 2 and 3. A
// "VER=" tag that parses sets them directly, a missing patch becoming 0.
std::uint32_t BootLoader::nextFirmware(std::span<const std::uint8_t> binary,
                                       std::uint32_t current) {
    static constexpr std::string_view kTag = "VER=";
    const auto at = std::search(binary.begin(), binary.end(), kTag.begin(), kTag.end());
    std::array<unsigned, 3> v{};
    if (at != binary.end() &&
        parseVersion(binary, static_cast<std::size_t>(at - binary.begin()) + kTag.size(), v)) {
        return (current & 0xFFU) | (v[0] << 8) | (v[1] << 16) | (v[2] << 24);
    }
    // major.minor.patch as one number, patch least significant
    std::uint32_t n = (((current >> 8) & 0xFFU) << 16) | (((current >> 16) & 0xFFU) << 8) |
                      ((current >> 24) & 0xFFU);
    // The carry runs from patch into minor into major: current 0x03020100 (1.2.3) gives n =
    // 0x010203, then 0x010204, returned as 0x04020100 (1.2.4); 255.255.255 wraps to 0.0.0.
    n = (n + 1) & 0xFFFFFFU;
    return (current & 0xFFU) | (((n >> 16) & 0xFFU) << 8) | (((n >> 8) & 0xFFU) << 16) |
           ((n & 0xFFU) << 24);
}

// A fixed three-byte prefix followed by the low three bytes of the kMac setting, low byte first;
// magic and bootp compare incoming addresses against this.
std::array<std::uint8_t, 6> BootLoader::mac() const {
    const auto tail = static_cast<std::uint32_t>(model_.setting(setting::kMac));
    return {0x0A,
            0x5D,
            0xE3,
            static_cast<std::uint8_t>(tail),
            static_cast<std::uint8_t>(tail >> 8),
            static_cast<std::uint8_t>(tail >> 16)};
}

void BootLoader::note(std::string line) {
    log_.push_back("boot: " + std::move(line));
}

// Allowed from Normal and from Dally, since interfaceDown is false in both; if no magic packet
// arrives within 30 s, tick returns to Normal.
void BootLoader::jump(std::int64_t nowMs) {
    if (interfaceDown()) {
        note("jump ignored: already in the boot loader");
        return;
    }
    phase_ = BootPhase::AwaitMagic;
    deadlineMs_ = nowMs + kMagicWaitMs;
    note("jumped into the boot loader, waiting for the magic packet");
}

// Does nothing in Normal or Dally. Any earlier phase ends with the old firmware, because only
// finish changes the firmware word.
void BootLoader::abort(const std::string& why) {
    if (interfaceDown()) {
        backToNormal(why);
    }
}

void BootLoader::magic(std::span<const std::uint8_t> datagram, std::int64_t nowMs) {
    // Only in AwaitMagic and only for an exact 30-byte datagram; anything else is dropped without
    // a log line.
    if (phase_ != BootPhase::AwaitMagic || datagram.size() != kMagicSize) {
        return;
    }
    const auto own = mac();
    if (!std::all_of(datagram.begin(), datagram.begin() + 6,
                     [](std::uint8_t b) { return b == 0xAA; })) {
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!std::equal(own.begin(), own.end(), datagram.begin() + 6 + 6 * i)) {
            return; // another unit's wake-up
        }
    }
    // Only packets that passed the MAC check use up the fault count, one per packet.
    if (ignoreMagic_ != 0) {
        --ignoreMagic_;
        note("magic packet ignored (fault)");
        return;
    }
    phase_ = BootPhase::Bootp;
    // A fresh transaction ID for each wake-up; bootp accepts only replies that carry it.
    xid_ = random_();
    tries_ = 0;
    note("magic packet received");
    sendBootpRequest(nowMs);
}

// Fills the request at fixed BOOTP offsets: op, htype and hlen, xid at 4, the MAC at 28 and a
// server name at 44. Each call counts as one try and moves the deadline 1 s ahead, which tick uses
// for the next retry.
void BootLoader::sendBootpRequest(std::int64_t nowMs) {
    std::vector<std::uint8_t> b(kBootpSize, 0);
    b[0] = 1; // op: request
    b[1] = 1; // htype: Ethernet
    b[2] = 6; // hlen
    put32(b, 4, xid_);
    const auto own = mac();
    std::copy(own.begin(), own.end(), b.begin() + 28);
    static constexpr char kServerName[] = "stellaris";
    std::memcpy(b.data() + 44, kServerName, sizeof kServerName - 1);
    outgoing_.push_back({BootSocket::Bootp, {kLimitedBroadcast, kBootpServerPort}, std::move(b)});
    ++tries_;
    deadlineMs_ = nowMs + kRetryMs;
    note("BOOTP request " + std::to_string(tries_));
}

void BootLoader::bootp(std::span<const std::uint8_t> datagram, std::int64_t nowMs) {
    // Needs at least the fixed part through the file field, op 2 (reply) and the current xid.
    if (phase_ != BootPhase::Bootp || datagram.size() < kBootpFixedPart || datagram[0] != 2 ||
        get32(datagram, 4) != xid_) {
        return;
    }
    const auto own = mac();
    if (!std::equal(own.begin(), own.end(), datagram.begin() + 28)) {
        return;
    }
    const std::uint32_t siaddr = get32(datagram, 20);
    if (siaddr == 0) {
        return; // nobody to read the file from
    }
    yiaddr_ = get32(datagram, 16);
    // The file name is the raw bytes up to the first zero; the log shows the printable form
    // instead.
    const auto fileField = datagram.subspan(kFileField, kFileFieldSize);
    file_.assign(fileField.begin(), std::find(fileField.begin(), fileField.end(), std::uint8_t{0}));
    if (file_.empty()) {
        file_ = "firmware.bin";
    }
    server_ = {siaddr, kTftpPort};
    // Port 0 in transfer_ means no data socket is known yet; tftp and tick both test for it.
    transfer_ = {};
    data_.clear();
    expected_ = 1;
    phase_ = BootPhase::Tftp;
    note("BOOTP reply: address " + NetworkInfo::dotted(static_cast<std::int32_t>(yiaddr_)) +
         ", server " + NetworkInfo::dotted(static_cast<std::int32_t>(siaddr)) + ", file '" +
         printable(fileField, kFileFieldSize) + "'");
    sendRrq(nowMs);
}

// Read request: opcode, file name, zero, "octet", zero. It is kept in lastSent_ so tick can repeat
// it, and it counts as the first of kTries tries.
void BootLoader::sendRrq(std::int64_t nowMs) {
    std::vector<std::uint8_t> b{0, kRrq};
    b.insert(b.end(), file_.begin(), file_.end());
    b.push_back(0);
    static constexpr std::string_view kMode = "octet";
    b.insert(b.end(), kMode.begin(), kMode.end());
    b.push_back(0);
    lastSent_ = b;
    outgoing_.push_back({BootSocket::Tftp, server_, std::move(b)});
    tries_ = 1;
    deadlineMs_ = nowMs + kRetryMs;
}

void BootLoader::sendAck(std::uint16_t block, std::int64_t nowMs) {
    std::vector<std::uint8_t> b(4, 0);
    put16(b, 0, kAck);
    put16(b, 2, block);
    // Only in Tftp does an ACK become the message tick repeats. In Dally the deadline is left
    // alone, so repeated blocks cannot keep the loader out of Normal.
    if (phase_ == BootPhase::Tftp) {
        lastSent_ = b;
        tries_ = 1;
        deadlineMs_ = nowMs + kRetryMs;
    }
    // dropAck_ counts down once per ACK and drops the ACK where it reaches zero: with 3, the first
    // two are sent and the third is lost. lastSent_ already holds that ACK, so tick resends it
    // later.
    if (dropAck_ != 0 && --dropAck_ == 0) {
        note("ACK of block " + std::to_string(block) + " dropped (fault)");
        return;
    }
    outgoing_.push_back({BootSocket::Tftp, transfer_, std::move(b)});
}

void BootLoader::sendError(UdpEndpoint to, std::uint16_t code, const std::string& text) {
    std::vector<std::uint8_t> b(4, 0);
    put16(b, 0, kError);
    put16(b, 2, code);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    outgoing_.push_back({BootSocket::Tftp, to, std::move(b)});
}

void BootLoader::tftp(std::span<const std::uint8_t> datagram, UdpEndpoint from,
                      std::int64_t nowMs) {
    if ((phase_ != BootPhase::Tftp && phase_ != BootPhase::Dally) || datagram.size() < 4) {
        return;
    }
    const std::uint16_t opcode = get16(datagram, 0);
    const std::uint16_t block = get16(datagram, 2);
    const std::size_t payload = datagram.size() - 4;
    if (phase_ == BootPhase::Dally) {
        // The last ACK may have been lost: the server repeats the last block.
        if (opcode == kData && from == transfer_ &&
            block == static_cast<std::uint16_t>(expected_ - 1)) {
            sendAck(block, nowMs);
        }
        return;
    }
    // Only the address is compared here, because the server may answer from any port; the port is
    // pinned in transfer_ once block 1 arrives.
    if (from.address != server_.address) {
        if (opcode == kData) {
            sendError(from, 5, "Unknown transfer ID"); // never answer an error with an error
        }
        return;
    }
    if (opcode == kError) {
        backToNormal("TFTP error " + std::to_string(block) + " '" +
                     printable(datagram.subspan(4), 100) + "'");
        return;
    }
    // A block over 512 bytes is ignored rather than answered.
    if (opcode != kData || payload > kBlockSize) {
        return;
    }
    if (!(from == transfer_)) {
        // From an unknown port, only block 1 starts or restarts a session; once a session exists,
        // other blocks get an error reply.
        if (block != 1) {
            if (transfer_.port != 0) {
                sendError(from, 5, "Unknown transfer ID");
            }
            return;
        }
        if (transfer_.port != 0) {
            note("TFTP session restarted by the server");
        }
        transfer_ = from; // the server's data socket for this session
        data_.clear();
        expected_ = 1;
    }
    // block and expected_ are both 16-bit. expected_ - 1 is cast back so that when expected_ has
    // wrapped to 0, the repeat test compares against 65535.
    if (block == expected_) {
        // Checked before appending, so data_ never grows past 16 MiB (16777216 bytes).
        if (data_.size() + payload > kMaxFileSize) {
            sendError(transfer_, 3, "Disk full or allocation exceeded");
            backToNormal("file larger than " + std::to_string(kMaxFileSize) + " bytes");
            return;
        }
        data_.insert(data_.end(), datagram.begin() + 4, datagram.end());
        sendAck(block, nowMs);
        ++expected_;
        // Any block shorter than 512 ends the file, including an empty block after a file that is
        // an exact multiple of 512.
        if (payload < kBlockSize) {
            finish(nowMs);
        }
    } else if (block == static_cast<std::uint16_t>(expected_ - 1)) {
        sendAck(block, nowMs); // a repeat: our ACK went missing
    }
}

void BootLoader::tick(std::int64_t nowMs) {
    // Nothing fires before the deadline that the current phase set.
    if (phase_ == BootPhase::Normal || nowMs < deadlineMs_) {
        return;
    }
    switch (phase_) {
    case BootPhase::AwaitMagic:
        backToNormal("no magic packet within " + std::to_string(kMagicWaitMs / 1000) + " s");
        break;
    case BootPhase::Bootp:
        // tries_ already counts the first request, so at most kTries requests go out before giving
        // up.
        if (tries_ >= kTries) {
            backToNormal("no BOOTP reply to " + std::to_string(kTries) + " requests");
        } else {
            sendBootpRequest(nowMs);
        }
        break;
    case BootPhase::Tftp:
        if (tries_ >= kTries) {
            backToNormal("TFTP time-out after " + std::to_string(kTries) + " tries (" +
                         std::to_string(data_.size()) + " bytes received)");
        } else {
            // Until block 1 pins transfer_, the repeated message is the read request to port 69;
            // after that it is the last ACK, sent to the data socket.
            const bool rrq = transfer_.port == 0;
            outgoing_.push_back({BootSocket::Tftp, rrq ? server_ : transfer_, lastSent_});
            ++tries_;
            deadlineMs_ = nowMs + kRetryMs;
            note(rrq ? "no data, read request repeated"
                     : "no data, ACK of block " + std::to_string(expected_ - 1) + " repeated");
        }
        break;
    case BootPhase::Dally:
        // Dally ends quietly: no log line, and lastReason_ keeps "download complete".
        phase_ = BootPhase::Normal;
        break;
    case BootPhase::Normal:
        break;
    }
}

// Records the size and the byte sum, writes the new firmware word into the model and frees the
// buffer. Dally then lasts 3 s, so a server that missed the last ACK can still get it.
void BootLoader::finish(std::int64_t nowMs) {
    last_.size = data_.size();
    last_.sum = std::accumulate(data_.begin(), data_.end(), std::uint32_t{0});
    last_.firmware = nextFirmware(data_, model_.config().ethernetFirmware);
    model_.config().ethernetFirmware = last_.firmware;
    ++downloads_;
    data_.clear();
    data_.shrink_to_fit();
    phase_ = BootPhase::Dally;
    deadlineMs_ = nowMs + kDallyMs;
    lastReason_ = "download complete";
    note("received " + std::to_string(last_.size) + " bytes sum " + std::to_string(last_.sum) +
         ", restarting with " + NetworkInfo::versionText(last_.firmware));
}

// Leaves the firmware word untouched and frees any partial file.
void BootLoader::backToNormal(const std::string& why) {
    phase_ = BootPhase::Normal;
    lastReason_ = why;
    data_.clear();
    data_.shrink_to_fit();
    note(why + "; back to the application with " +
         NetworkInfo::versionText(model_.config().ethernetFirmware));
}

std::string BootLoader::stateText() const {
    std::string s = std::string("state=") + phaseName(phase_);
    // block is the last block accepted, expected_ - 1.
    if (phase_ == BootPhase::Tftp) {
        s += " block=" + std::to_string(expected_ - 1) + " bytes=" + std::to_string(data_.size());
    }
    return s +
           " firmware=" + NetworkInfo::versionText(model_.config().ethernetFirmware).substr(11) +
           " last=" + lastReason_;
}

} // namespace q7sim
