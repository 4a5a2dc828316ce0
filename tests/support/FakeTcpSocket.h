#pragma once

#include "link/EthernetLink.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace flc::test {

/// A TCP socket as a script: records connects, closes and writes; a test can refuse writes or
/// raise a socket event from inside write, as a real socket does when the peer is gone.
struct FakeTcpSocket : link::TcpSocketPort {
    int connects = 0;
    int closes = 0;
    std::string address;
    std::uint16_t port = 0;
    bool acceptWrites = true;
    std::function<void()> duringWrite;
    std::vector<std::vector<std::uint8_t>> writes;

    void connectTo(const std::string& a, std::uint16_t p) override {
        ++connects;
        address = a;
        port = p;
    }
    void close() override { ++closes; }
    bool write(std::span<const std::uint8_t> b) override {
        writes.emplace_back(b.begin(), b.end());
        if (duringWrite) {
            duringWrite();
        }
        return acceptWrites;
    }
};

} // namespace flc::test
