// Any datagram at the boot server: the BOOTP and TFTP parsers and answer builders on their own,
// then a run that receives the datagram on its BOOTP, TFTP and data ports.
#include "net/BootPackets.h"
#include "net/BootServer.h"
#include "unit/net/FakeBootNetwork.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> datagram(data, data + size);
    parsers(datagram);

    flc::test::FakeNetwork net;
    flc::net::BootServer server(net);
    server.setFile(servedFile());
    for (std::size_t i = 0; i < 6; ++i) {
        server.setTargetMacByte(i, size > 28 + i ? data[28 + i] : 0);
    }
    server.random = [] { return 1U; };
    std::stop_source stop;
    const flc::net::Endpoint peer{0x0A000002, 2000};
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
    (void)server.run(0x0A000001, "fuzz", {}, stop.get_token());
    return 0;
}
