/*
 * Emulates a box that frames traffic in fixed-size packets. receive() assembles 59-byte requests
 * from a byte stream into frame_, with count_ counting the bytes gathered so far, and hands each
 * valid frame to frameReceived(). frameReceived() records what the frame set in outputs_ and
 * passes up to 20 embedded laser bytes to the callback. It then appends one 54-byte response built
 * from the inputs and power given through the setters and from the debug and laser byte queues,
 * which it drains.
 */
#include "UsbBoxEmulator.h"

#include "link/Frame.h"

#include <algorithm>

namespace q7sim {

namespace {
constexpr std::uint8_t kStart = 0x1B;
constexpr std::uint8_t kStop = 0x0D;
constexpr std::uint8_t kBoxCommand = 0xEE;
// Cap on each outgoing queue; bytes beyond it are dropped.
constexpr std::size_t kMaxQueued = 4096;

std::uint32_t get24(const std::uint8_t* p) {
    // Little-endian 24-bit value from three bytes.
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}
} // namespace

std::vector<std::uint8_t> UsbBoxEmulator::receive(std::span<const std::uint8_t> bytes,
                                                  const LaserInput& laser) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t b : bytes) {
        // Bytes before a start byte are discarded, so the stream resynchronises on the next 0x1B.
        if (count_ == 0 && b != kStart) {
            continue;
        }
        frame_[count_++] = b;
        if (count_ < kRequestSize) {
            continue;
        }
        // A frame is accepted only when byte 1 is 55, byte 2 is the box command, byte 57 is the
        // stop byte, and byte 58 equals the checksum of bytes 0 to 57.
        const bool valid = frame_[1] == 55 && frame_[2] == kBoxCommand && frame_[57] == kStop &&
                           flc::link::checksum({frame_.data(), 58}) == frame_[58];
        if (valid) {
            count_ = 0;
            frameReceived(laser, out);
            continue;
        }
        ++outputs_.badFrames;
        // On a bad frame, rescans from byte 1 for another start byte and keeps everything from
        // there on as a partial frame, so a frame that began inside the rejected bytes is not
        // lost. Example: a start byte at index 10 leaves count_ at 49, with those bytes moved to
        // the front. No start byte leaves count_ at 0.
        const auto next = std::find(frame_.begin() + 1, frame_.end(), kStart);
        count_ = static_cast<std::size_t>(frame_.end() - next);
        std::copy(next, frame_.end(), frame_.begin());
    }
    return out;
}

void UsbBoxEmulator::frameReceived(const LaserInput& laser, std::vector<std::uint8_t>& out) {
    Outputs& o = outputs_;
    ++o.frames;
    o.bitsA = frame_[5];
    o.bitsB = frame_[6];
    o.requiredPower = static_cast<std::uint16_t>(frame_[7] | (frame_[9] << 8));
    o.pulseBits = frame_[45];
    // Period, width and count are taken only when both low pulse bits are set; otherwise their
    // earlier values stay.
    if ((o.pulseBits & 0x03) == 0x03) {
        o.period = get24(&frame_[46]);
        o.width = get24(&frame_[49]);
        o.count = get24(&frame_[52]);
        ++o.parameterSets;
    }
    if ((o.pulseBits & 0x04) != 0) {
        ++o.triggers;
    }
    // The laser byte count in byte 23 is capped at 20. An empty callback is skipped.
    const std::size_t n = std::min<std::size_t>(frame_[23], 20);
    if (n > 0 && laser) {
        laser({frame_.data() + 24, n});
    }

    std::array<std::uint8_t, kResponseSize> r{};
    r[0] = kStart;
    r[1] = 50;
    r[2] = kBoxCommand;
    r[3] = inputA_;
    r[4] = inputB_;
    // Actual power goes little-endian into bytes 7 and 8.
    r[7] = static_cast<std::uint8_t>(power_);
    r[8] = static_cast<std::uint8_t>(power_ >> 8);
    std::size_t m = 0;
    // Up to 12 debug bytes go from byte 11 with their count in byte 10, and up to 28 laser bytes
    // go from byte 24 with their count in byte 23. Whatever does not fit stays queued for the next
    // response.
    while (m < 12 && !debugOut_.empty()) {
        r[11 + m++] = debugOut_.front();
        debugOut_.pop_front();
    }
    r[10] = static_cast<std::uint8_t>(m);
    std::size_t k = 0;
    while (k < 28 && !laserOut_.empty()) {
        r[24 + k++] = laserOut_.front();
        laserOut_.pop_front();
    }
    r[23] = static_cast<std::uint8_t>(k);
    r[52] = kStop;
    r[53] = flc::link::checksum({r.data(), 53});
    out.insert(out.end(), r.begin(), r.end());
}

void UsbBoxEmulator::queueLaserBytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (laserOut_.size() < kMaxQueued) {
            laserOut_.push_back(b);
        }
    }
}

void UsbBoxEmulator::addDebugText(const std::string& text) {
    for (const char c : text) {
        if (debugOut_.size() < kMaxQueued) {
            debugOut_.push_back(static_cast<std::uint8_t>(c));
        }
    }
}

void UsbBoxEmulator::reset() {
    // Queued debug text is kept across a reset.
    count_ = 0;
    laserOut_.clear();
}

} // namespace q7sim
