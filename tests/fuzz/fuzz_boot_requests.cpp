// Any datagram at the boot server: the BOOTP and TFTP parsers and answer builders on their own,
// then a run that receives the datagram on its BOOTP, TFTP and data ports.
#include "ResetCheck.h"
#include "net/BootPackets.h"
#include "net/BootServer.h"
#include "unit/net/FakeBootNetwork.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace boot = flc::net::boot;

/// The file every run serves: written once, removed when the fuzzer exits.
struct ServedFile {
    std::string path = "/tmp/flc-fuzz-boot-" + std::to_string(::getpid()) + ".bin";
    ServedFile() {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const std::vector<std::uint8_t> bytes(1300, 0x42);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~ServedFile() { std::remove(path.c_str()); }
};

const std::string& servedFile() {
    static const ServedFile file;
    return file.path;
}

void parsers(const std::vector<std::uint8_t>& d) {
    boot::Mac mac{};
    for (std::size_t i = 0; i < mac.size() && 28 + i < d.size(); ++i) {
        mac[i] = d[28 + i];
    }
    (void)boot::isBootRequestFor(d, mac);
    const auto reply = boot::bootReply(d, 0x0A000002, 0x0A000001);
    for (std::size_t i = 121; i < reply.size(); ++i) {
        if (reply[i] != (i < d.size() ? d[i] : 0)) {
            __builtin_trap();
        }
    }
    const std::uint32_t block = d.size() >= 4 ? (d[2] << 8 | d[3]) : 0;
    (void)boot::opcode(d);
    (void)boot::isAckOf(d, block);
    const auto data = boot::dataPacket(d, block);
    if (data.size() < 4 || data.size() > 4 + boot::kBlockSize) {
        __builtin_trap();
    }
}

/// The boot server and its network, built once: building a server seeds a random engine from
/// std::random_device, a quarter of the time per input. A run keeps nothing in the server (each
/// builds its own session); the network is made new after each input.
struct Rig {
    flc::test::FakeNetwork net;
    flc::net::BootServer server{net};
    Rig() {
        server.setFile(servedFile());
        server.random = [] { return 1U; };
    }
    void reset() {
        net = flc::test::FakeNetwork{};
        for (std::size_t i = 0; i < 6; ++i) {
            server.setTargetMacByte(i, 0);
        }
    }
};

int serve(Rig& rig, const std::vector<std::uint8_t>& datagram) {
    for (std::size_t i = 0; i < 6; ++i) {
        rig.server.setTargetMacByte(i, datagram.size() > 28 + i ? datagram[28 + i] : 0);
    }
    std::stop_source stop;
    const flc::net::Endpoint peer{0x0A000002, 2000};
    flc::test::FakeNetwork& net = rig.net;
    net.peer = [&] {
        switch (net.waits) {
        case 1:
            net.deliver(boot::kBootpPort, {0, 68}, datagram);
            break;
        case 2:
            net.deliver(boot::kTftpPort, peer, datagram);
            // A read request of its own opens a data port for the next datagram.
            net.deliver(boot::kTftpPort, peer, {0, 1, 'f', 0, 'o', 0});
            break;
        case 3:
        case 4:
            net.deliver(32769, peer, datagram);
            break;
        default:
            stop.request_stop();
        }
    };
    const int result = rig.server.run(0x0A000001, "fuzz", {}, stop.get_token());
    net.peer = nullptr; // it refers to this call's locals
    return result;
}

/// Everything of a rig that a run leaves behind or that the next run starts from.
bool sameRig(const Rig& a, const Rig& b) {
    const auto sent = [](const flc::test::FakeNetwork::Sent& s) {
        return std::tie(s.from, s.broadcastOn, s.to, s.bytes, s.at);
    };
    const auto& x = a.net;
    const auto& y = b.net;
    return x.clock == y.clock && x.creates == y.creates && x.failCreate == y.failCreate &&
           x.waits == y.waits && x.refusedPorts == y.refusedPorts && x.refusal == y.refusal &&
           x.live == y.live && !x.peer == !y.peer &&
           std::equal(x.sent.begin(), x.sent.end(), y.sent.begin(), y.sent.end(),
                      [&](const auto& s, const auto& t) { return sent(s) == sent(t); }) &&
           a.server.config().file == b.server.config().file &&
           a.server.config().targetMac == b.server.config().targetMac &&
           a.server.config().targetIp == b.server.config().targetIp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> datagram(data, data + size);
    parsers(datagram);

    // Made new after the input rather than before, so that allocations and frees balance per
    // input (else libFuzzer suspects a leak and runs the input again).
    static Rig rig;
    if (!flc::test::resetCheckEnabled()) {
        (void)serve(rig, datagram);
        rig.reset();
        return 0;
    }
    Rig fresh;
    if (!sameRig(rig, fresh)) {
        __builtin_trap();
    }
    if (serve(rig, datagram) != serve(fresh, datagram) || !sameRig(rig, fresh)) {
        __builtin_trap();
    }
    rig.reset();
    return 0;
}
