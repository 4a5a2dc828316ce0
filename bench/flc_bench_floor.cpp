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
#include "BareClient.h"
#include "link/Frame.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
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
    const int fd = flc::bench::connectLoopback(port);
    if (fd < 0) {
        return 1;
    }
    flc::link::RequestBuffer request;
    request.code = flc::link::code(flc::link::Command::GetStatus);
    const auto frame = flc::link::buildRequest(request);
    std::array<std::uint8_t, 300> rx{};
    for (;;) {
        if (send(fd, frame.bytes.data(), frame.size, MSG_NOSIGNAL) !=
                static_cast<ssize_t>(frame.size) ||
            flc::bench::readResponse(fd, rx) == 0) {
            return 1;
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
