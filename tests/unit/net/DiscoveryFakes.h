/*
 * Test doubles for Discovery. FakeUdp hands out sockets that write into FakeUdp's own public
 * fields. A test presets error codes and queued datagrams, runs an exchange, then reads back the
 * sends, binds and counters. Time moves only when wait finds nothing queued, and then by exactly
 * the timeout asked, so a search ends on its first empty wait with no real delay. HeldRunner keeps
 * its job so a test can tick while a search is still running. reply builds datagrams in the layout
 * the parser checks, and ReplyFields picks the fields that vary.
 */
#pragma once
// A scripted UDP layer on a fake clock, a fixed card list, a runner that holds its job until
// told, and a maker of laser replies.

#include "net/BackgroundRunner.h"
#include "net/DiscoveryPackets.h"
#include "net/UdpSockets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace flc::net::test {

struct Datagram {
    std::vector<std::uint8_t> bytes;
    Endpoint from;
    int error = 0; ///< the receive fails with this
};

struct SentDatagram {
    Endpoint from;
    Endpoint to;
    std::vector<std::uint8_t> bytes;
};

class FakeUdp final : public UdpSockets {
public:
    // A nonzero value in any of these error fields makes the matching call fail with that code;
    // zero lets it succeed.
    int createError = 0;
    int bindError = 0;
    int broadcastError = 0;
    int sendError = 0;
    int waitError = 0; ///< once nothing more is waiting
    /// Delivered one per wait, in order.
    std::deque<Datagram> incoming;
    std::vector<SentDatagram> sent;
    std::vector<Endpoint> binds;
    bool broadcastOn = false;
    // socketsOpen rises and falls with each Socket's lifetime, so zero after an exchange shows
    // every socket was destroyed; socketsCreated only counts up.
    int socketsOpen = 0;
    int socketsCreated = 0;
    core::Millis clock = 0;
    // Each timeout passed to wait, in call order.
    std::vector<core::Millis> waits;

    CreateResult create() override {
        if (createError != 0) {
            return {nullptr, createError};
        }
        ++socketsCreated;
        return {std::make_unique<Socket>(*this), 0};
    }
    // Queued data marks every socket readable and leaves the clock alone; waitError is reached
    // only when the queue is empty; otherwise the clock advances by the timeout and nothing is
    // readable, which the caller sees as a timeout.
    WaitResult wait(std::span<UdpSocket* const> sockets, core::Millis timeout) override {
        waits.push_back(timeout);
        if (!incoming.empty()) {
            return {0, std::vector<bool>(sockets.size(), true)};
        }
        if (waitError != 0) {
            return {waitError, std::vector<bool>(sockets.size(), false)};
        }
        clock += timeout;
        return {0, std::vector<bool>(sockets.size(), false)};
    }
    core::Millis now() override { return clock; }

private:
    class Socket final : public UdpSocket {
    public:
        explicit Socket(FakeUdp& udp) : udp_(udp) { ++udp_.socketsOpen; }
        ~Socket() override { --udp_.socketsOpen; }
        SocketResult setBroadcast(bool on) override {
            if (udp_.broadcastError != 0) {
                return {udp_.broadcastError};
            }
            udp_.broadcastOn = on;
            return {};
        }
        SocketResult bind(Endpoint local) override {
            if (udp_.bindError != 0) {
                return {udp_.bindError};
            }
            local_ = local;
            udp_.binds.push_back(local);
            return {};
        }
        // The sender recorded is the address given to bind, or a default Endpoint if the socket
        // was never bound.
        SendResult sendTo(Endpoint to, std::span<const std::uint8_t> bytes) override {
            if (udp_.sendError != 0) {
                return {udp_.sendError, 0};
            }
            udp_.sent.push_back({local_, to, {bytes.begin(), bytes.end()}});
            return {0, bytes.size()};
        }
        // A datagram's error is returned together with its bytes; length keeps the full size while
        // bytes are cut to maxBytes, so a 300-byte datagram read with maxBytes 71 reports length
        // 300.
        ReceiveResult receive(std::size_t maxBytes) override {
            ReceiveResult r;
            if (udp_.incoming.empty()) {
                r.error = 11; // EAGAIN: nothing waiting
                return r;
            }
            Datagram d = std::move(udp_.incoming.front());
            udp_.incoming.pop_front();
            r.error = d.error;
            r.length = d.bytes.size();
            d.bytes.resize(std::min(d.bytes.size(), maxBytes));
            r.bytes = std::move(d.bytes);
            r.from = d.from;
            return r;
        }

    private:
        FakeUdp& udp_;
        Endpoint local_;
    };
};

// Returns a copy of list on each call and counts calls in reads, so a test can check how often the
// cards are read.
class FakeCards final : public NetworkCardSource {
public:
    std::vector<NetworkCardInfo> list;
    int reads = 0;
    std::vector<NetworkCardInfo> cards() override {
        ++reads;
        return list;
    }
};

/// Holds the job until `finish()`, as a worker thread still busy would.
class HeldRunner final : public BackgroundRunner {
public:
    std::function<void(std::stop_token)> job;
    int started = 0;
    // Stores the job without running it, so the caller sees a search still in progress.
    void start(std::function<void(std::stop_token)> work) override {
        ++started;
        job = std::move(work);
    }
    void stop() override {}
    // The job is emptied before it runs, so a job stored by start while it runs is kept; the fresh
    // stop_source never requests a stop, so the job runs to its end.
    void finish() {
        auto work = std::move(job);
        job = nullptr;
        std::stop_source source;
        work(source.get_token());
    }
};

// The first argument becomes the high byte: ip(192, 168, 1, 3) is 0xC0A80103; each octet must be
// below 256 or it spills into the next.
constexpr Ipv4 ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// The defaults yield the row "123456 ... 0A-5D-E3-01-02-03 Q7 200W" that the list tests expect.
struct ReplyFields {
    std::string serial = "123456";
    std::array<std::uint8_t, 6> mac{0x0A, 0x5D, 0xE3, 0x01, 0x02, 0x03};
    std::string type = "Q7 200W";
    std::array<std::uint8_t, 4> identifier{0x11, 0x22, 0x33, 0x44};
    std::uint8_t replyByte = 1;
};

/// A valid 71-byte reply; `extra` bytes follow the checksum.
inline std::vector<std::uint8_t> reply(const ReplyFields& f = {}, std::size_t extra = 0) {
    // Layout: 0 start byte, 1 replyByte, 2-7 serial, 8-13 MAC, 14-25 fill, 26-65 type, 66-69
    // identifier, 70 checksum; short serial or type text leaves zeros.
    std::vector<std::uint8_t> b(discovery::kReplySize + extra, 0);
    b[0] = 0x1B;
    b[1] = f.replyByte;
    std::copy_n(f.serial.begin(), std::min<std::size_t>(6, f.serial.size()), b.begin() + 2);
    std::copy(f.mac.begin(), f.mac.end(), b.begin() + 8);
    for (std::size_t i = 0; i < 12; ++i) {
        b[14 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    std::copy_n(f.type.begin(), std::min<std::size_t>(40, f.type.size()), b.begin() + 26);
    std::copy(f.identifier.begin(), f.identifier.end(), b.begin() + 66);
    // The checksum is the low byte of the sum of bytes 0-69; extra bytes after 70 are not counted,
    // so a longer datagram still starts with a valid 71-byte reply.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 70; ++i) {
        sum += b[i];
    }
    b[70] = static_cast<std::uint8_t>(sum);
    return b;
}

} // namespace flc::net::test
