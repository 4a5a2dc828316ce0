#pragma once

#include "net/BootPackets.h"
#include "net/UdpSockets.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace flc::test {

/// A UDP network in memory with a clock that moves only when a wait finds nothing to read.
/// Every datagram sent is recorded; `peer` runs before each wait and may deliver datagrams to
/// the sockets by their bound port.
class FakeNetwork final : public net::UdpSockets {
public:
    struct Sent {
        net::Endpoint from; ///< the sending socket's bound address and port
        bool broadcastOn = false;
        net::Endpoint to;
        std::vector<std::uint8_t> bytes;
        core::Millis at = 0;
    };

    class Socket final : public net::UdpSocket {
    public:
        explicit Socket(FakeNetwork& n) : net_(n) { net_.live.push_back(this); }
        ~Socket() override { std::erase(net_.live, this); }

        net::SocketResult setBroadcast(bool on) override {
            broadcast = on;
            return {};
        }
        net::SocketResult bind(net::Endpoint at) override {
            if (net_.refusedPorts.contains(at.port)) {
                return {net_.refusal};
            }
            local = at;
            bound = true;
            return {};
        }
        net::SendResult sendTo(net::Endpoint to, std::span<const std::uint8_t> b) override {
            net_.sent.push_back({local, broadcast, to, {b.begin(), b.end()}, net_.clock});
            return {0, b.size()};
        }
        net::ReceiveResult receive(std::size_t maxBytes) override {
            net::ReceiveResult r;
            if (inbox.empty()) {
                r.error = 11; // EAGAIN
                return r;
            }
            auto [from, bytes] = inbox.front();
            inbox.pop_front();
            r.length = bytes.size();
            bytes.resize(std::min(bytes.size(), maxBytes));
            r.bytes = std::move(bytes);
            r.from = from;
            return r;
        }

        bool broadcast = false;
        bool bound = false;
        net::Endpoint local;
        std::deque<std::pair<net::Endpoint, std::vector<std::uint8_t>>> inbox;

    private:
        FakeNetwork& net_;
    };

    net::CreateResult create() override {
        if (creates++ == failCreate) {
            return {nullptr, 24}; // EMFILE
        }
        return {std::make_unique<Socket>(*this), 0};
    }

    net::WaitResult wait(std::span<net::UdpSocket* const> sockets, core::Millis timeout) override {
        ++waits;
        if (peer) {
            peer();
        }
        net::WaitResult r;
        bool any = false;
        for (net::UdpSocket* s : sockets) {
            const bool ready = !static_cast<Socket*>(s)->inbox.empty();
            r.readable.push_back(ready);
            any = any || ready;
        }
        if (!any) {
            clock += timeout;
        }
        return r;
    }

    core::Millis now() override { return clock; }

    /// Puts a datagram in the inbox of the live socket bound to `port`; false when none is.
    bool deliver(std::uint16_t port, net::Endpoint from, std::vector<std::uint8_t> bytes) {
        for (Socket* s : live) {
            if (s->bound && s->local.port == port) {
                s->inbox.emplace_back(from, std::move(bytes));
                return true;
            }
        }
        return false;
    }

    /// Datagrams sent to `port`.
    [[nodiscard]] std::vector<Sent> sentTo(std::uint16_t port) const {
        std::vector<Sent> out;
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(out),
                     [port](const Sent& s) { return s.to.port == port; });
        return out;
    }

    core::Millis clock = 10'000;
    int creates = 0;
    int failCreate = -1;
    int waits = 0;
    std::set<std::uint16_t> refusedPorts;
    int refusal = 98; ///< the error a refused bind gives (EADDRINUSE)
    std::vector<Sent> sent;
    std::vector<Socket*> live;
    std::function<void()> peer;
};

/// The laser's Ethernet boot loader as the boot server meets it: a magic packet wakes it, it
/// asks with BOOTP, reads "firmware.bin" with TFTP and acknowledges each block.
struct FakeBootLoader {
    static constexpr net::Endpoint kLoader{0xC0A8010A, 2001};
    static constexpr std::uint16_t kBootClientPort = 68;

    FakeNetwork& net;
    net::boot::Mac mac;
    std::string serverName = "stellaris";
    bool answerMagic = true;
    /// Whether to acknowledge a data block (block number, how often it arrived so far).
    std::function<bool(std::uint16_t block, int seen)> acknowledge = [](std::uint16_t, int) {
        return true;
    };
    /// Runs with each data block before it is acknowledged.
    std::function<void(std::uint16_t block)> onBlock;

    std::size_t seen = 0;
    bool asked = false;
    std::vector<std::uint8_t> request = bootRequest();
    std::vector<std::uint8_t> received;
    std::vector<std::size_t> blockSizes;
    std::vector<std::uint16_t> dataPorts;
    std::map<std::uint16_t, int> arrivals;

    explicit FakeBootLoader(FakeNetwork& n, net::boot::Mac m) : net(n), mac(m) {
        net.peer = [this] { step(); };
    }

    [[nodiscard]] std::vector<std::uint8_t> bootRequest() const {
        std::vector<std::uint8_t> r(300);
        r[0] = 1;
        r[1] = 1;
        r[2] = 6;
        r[4] = 0x12; // transaction id, kept in the answer
        r[7] = 0x78;
        std::copy(mac.begin(), mac.end(), r.begin() + 28);
        std::copy(serverName.begin(), serverName.end(), r.begin() + 44);
        r[250] = 0x63;
        return r;
    }

    void step() {
        for (; seen < net.sent.size(); ++seen) {
            const FakeNetwork::Sent s = net.sent[seen];
            if (s.to.port == net::boot::kMagicPort && answerMagic && !asked) {
                asked = true;
                request = bootRequest();
                net.deliver(net::boot::kBootpPort, {0, kBootClientPort}, request);
            } else if (s.from.port == net::boot::kBootpPort) {
                net.deliver(net::boot::kTftpPort, kLoader,
                            {0,   1,   'f', 'i', 'r', 'm', 'w', 'a', 'r', 'e', '.',
                             'b', 'i', 'n', 0,   'o', 'c', 't', 'e', 't', 0});
            } else if (s.to == kLoader && s.bytes.size() >= 4 && s.bytes[1] == net::boot::Data) {
                const auto block = static_cast<std::uint16_t>(s.bytes[2] << 8 | s.bytes[3]);
                if (arrivals[block]++ == 0) {
                    received.insert(received.end(), s.bytes.begin() + 4, s.bytes.end());
                    blockSizes.push_back(s.bytes.size() - 4);
                }
                dataPorts.push_back(s.from.port);
                if (onBlock) {
                    onBlock(block);
                }
                if (acknowledge(block, arrivals[block])) {
                    ack(s.from.port, block);
                }
            }
        }
    }

    void ack(std::uint16_t port, std::uint16_t block) {
        net.deliver(port, kLoader,
                    {0, net::boot::Ack, static_cast<std::uint8_t>(block >> 8),
                     static_cast<std::uint8_t>(block)});
    }
};

} // namespace flc::test
