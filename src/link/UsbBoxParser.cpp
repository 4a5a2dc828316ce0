/*
 * Reassembles box responses one byte at a time: push stores bytes from a start byte until a full
 * frame is held, then checks the stop byte and the checksum. A valid frame is copied to frame_ and
 * counting starts again. A bad frame is handed to resync.
 */
#include "link/UsbBoxParser.h"

#include "link/Frame.h"

#include <algorithm>

namespace flc::link {

UsbBoxParser::Result UsbBoxParser::push(std::uint8_t byte) {
    // Bytes before a start byte are rejected one by one and never stored.
    if (count_ == 0 && byte != kStart) {
        return Result::NoStartByte;
    }
    buffer_[count_++] = byte;
    if (count_ < kFrameSize) {
        return Result::Incomplete;
    }
    if (buffer_[kFrameSize - 2] != kStop) {
        resync();
        return Result::NoStopByte;
    }
    if (checksum({buffer_.data(), kFrameSize - 1}) != buffer_[kFrameSize - 1]) {
        resync();
        return Result::ChecksumError;
    }
    frame_ = buffer_;
    count_ = 0;
    return Result::Valid;
}

void UsbBoxParser::resync() {
    // Looks for a start byte after position 0 and slides the frame down to it. For example, a
    // start byte at index 10 keeps 44 bytes. With none found, next is the end, so count_ becomes
    // 0.
    const auto next = std::find(buffer_.begin() + 1, buffer_.begin() + count_, kStart);
    const auto kept = static_cast<std::size_t>(buffer_.begin() + count_ - next);
    std::copy(next, buffer_.begin() + count_, buffer_.begin());
    count_ = kept;
}

} // namespace flc::link
