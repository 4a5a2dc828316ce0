// Serves one file with the program's boot server on real sockets: the interoperability tests
// point stock TFTP clients, a crafted BOOTP request and a packet dissector at it.
//
//   flc-boot-serve FILE [--pc ADDRESS] [--target ADDRESS] [--mac XX:XX:XX:XX:XX:XX]
//
// Log lines go to standard error, buffered (the program hands them to its window in batches
// too); the result code is the exit status.
#include "net/BootServer.h"
#include "platform/posix/PosixUdpSockets.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::optional<flc::net::Ipv4> address(const char* text) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) {
        return std::nullopt;
    }
    return ntohl(a.s_addr);
}

std::optional<flc::net::boot::Mac> mac(const char* text) {
    flc::net::boot::Mac m{};
    unsigned b[6];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        return std::nullopt;
    }
    for (int i = 0; i < 6; ++i) {
        m[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b[i]);
    }
    return m;
}

int usage() {
    std::cerr << "usage: flc-boot-serve FILE [--pc ADDRESS] [--target ADDRESS] "
                 "[--mac XX:XX:XX:XX:XX:XX]\n";
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    flc::net::Ipv4 pc = 0x7F000001;
    flc::net::Ipv4 target = 0x7F000001;
    flc::net::boot::Mac target_mac{0x0A, 0x5D, 0xE3, 0x01, 0x02, 0x03};
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pc" && address(argv[i + 1])) {
            pc = *address(argv[i + 1]);
        } else if (option == "--target" && address(argv[i + 1])) {
            target = *address(argv[i + 1]);
        } else if (option == "--mac" && mac(argv[i + 1])) {
            target_mac = *mac(argv[i + 1]);
        } else {
            return usage();
        }
    }
    if (argc % 2 != 0) {
        return usage();
    }
    static char logBuffer[1 << 16];
    std::setvbuf(stderr, logBuffer, _IOFBF, sizeof logBuffer);
    flc::platform::PosixUdpSockets sockets;
    flc::net::BootServer server(sockets);
    server.setFile(argv[1]);
    for (std::size_t i = 0; i < target_mac.size(); ++i) {
        server.setTargetMacByte(i, target_mac[i]);
    }
    server.setTargetIp(target);
    const flc::net::BootServer::Events events{.log =
                                                  [](std::string line) {
                                                      std::fputs(line.c_str(), stderr);
                                                      std::fputc('\n', stderr);
                                                  },
                                              .progress = [](int) {}};
    const int result = server.run(pc, argv[1], events);
    std::cout << "result " << result << '\n';
    return result;
}
