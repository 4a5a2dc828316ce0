// What the idle and fast figures of run_idle.sh cannot go below on a given machine: the same
// wake-ups with nothing else done.
//
//   flc_bench_floor timer         a Qt application with one shown, empty window and a 16 ms
//                                 precise timer that does nothing: the program's tick alone.
//   flc_bench_floor client PORT   a blocking POSIX client repeating GetStatus against the
//                                 simulator on 127.0.0.1:PORT: one exchange per answer, with no
//                                 event loop, decoding or windows.
//
// Both run until killed; run_idle.sh measures them as it measures the program.
#include "link/Frame.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int timer(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    window.show();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start();
    return QApplication::exec();
}

int client(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
        return 1;
    }
    flc::link::RequestBuffer request;
    request.code = flc::link::code(flc::link::Command::GetStatus);
    const auto frame = flc::link::buildRequest(request);
    std::array<std::uint8_t, 300> rx{};
    for (;;) {
        if (send(fd, frame.bytes.data(), frame.size, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame.size)) {
            return 1;
        }
        std::size_t have = 0;
        std::size_t want = 3;
        while (have < want) {
            const ssize_t n = recv(fd, rx.data() + have, want - have, 0);
            if (n <= 0) {
                return 1;
            }
            have += static_cast<std::size_t>(n);
            if (have >= 3) {
                want = std::min(rx.size(),
                                flc::link::responseLength(rx[2]) + flc::link::kFrameOverhead);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "timer") {
        return timer(argc, argv);
    }
    if (mode == "client" && argc > 2) {
        return client(static_cast<std::uint16_t>(std::atoi(argv[2])));
    }
    std::fprintf(stderr, "usage: flc_bench_floor timer | client PORT\n");
    return 2;
}
