/*
 * Runs a TCP server on its own thread that answers each framed request from a recorded trace.
 * start parses the bind address, listens, reads back the bound port, opens a wake pipe and starts
 * the thread; stop writes one byte to that pipe and joins. The loop accepts one client at a time,
 * replacing any earlier one. serve parses that client's bytes with RequestParser, rebuilds each
 * request as a frame and sends the recorded answer, counting hits and misses.
 */
#include "ReplayServer.h"

#include "link/Frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>

namespace q7sim {

namespace {
// Steady-clock milliseconds; only differences matter to the parser.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
} // namespace

ReplayServer::ReplayServer(TraceReplay replay, std::string bindAddress, std::uint16_t port)
    : replay_(std::move(replay)), bindAddress_(std::move(bindAddress)), port_(port) {}

ReplayServer::~ReplayServer() {
    stop();
}

std::string ReplayServer::start() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port in network byte order; inet_pton below fills the address the same way.
    addr.sin_port = htons(port_);
    if (inet_pton(AF_INET, bindAddress_.c_str(), &addr.sin_addr) != 1) {
        return "bad bind address '" + bindAddress_ + "'";
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    const int one = 1;
    // Lets a restarted server bind again while old connections still linger.
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 4) != 0) {
        const std::string error = "cannot listen on " + bindAddress_ + ":" + std::to_string(port_) +
                                  ": " + std::strerror(errno);
        closeFd(listen_);
        return error;
    }
    socklen_t length = sizeof addr;
    // Reads back the port actually bound, so a port of 0 becomes the kernel's choice, which port()
    // then reports.
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeFd(listen_);
        return std::string("pipe: ") + std::strerror(errno);
    }
    thread_ = std::thread([this] { run(); });
    return {};
}

// The byte makes the thread's poll return, and any event on the wake end ends the loop;
// descriptors close only after the join.
void ReplayServer::stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }
    closeFd(client_);
    closeFd(listen_);
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void ReplayServer::run() {
    while (true) {
        std::array<pollfd, 3> fds{
            {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {client_, POLLIN, 0}}};
        // The client slot is polled only while a client is connected; the 100 ms timeout bounds
        // each wait.
        const nfds_t count = client_ >= 0 ? 3 : 2;
        if (::poll(fds.data(), count, 100) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A new client replaces the old one, as on the laser.
                closeFd(client_);
                client_ = fd;
                const int one = 1;
                // Short answers go out at once instead of being held back to coalesce.
                setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Drops any half-received frame left by the previous client.
                parser_.reset();
            }
            // The new client's data is served on the next round.
            continue;
        }
        if (count == 3 && fds[2].revents != 0) {
            serve();
        }
    }
}

void ReplayServer::serve() {
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t n = ::recv(client_, buffer.data(), buffer.size(), 0);
    // Zero means the peer closed; EAGAIN or EINTR leaves the client open.
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closeFd(client_);
        }
        return;
    }
    for (const ParsedRequest& r :
         parser_.feed({buffer.data(), static_cast<std::size_t>(n)}, nowMs())) {
        // Malformed requests get no answer here.
        if (r.isError) {
            continue;
        }
        // Rebuilding the frame makes the lookup key the canonical request bytes, however the
        // client's bytes were split across reads.
        const std::vector<std::uint8_t> frame =
            flc::link::buildFrame(r.code, flc::link::requestLength(r.code), r.payload);
        const auto response = replay_.answer(frame);
        if (!response || response->empty()) {
            ++unanswered_;
            continue;
        }
        ++answered_;
        std::size_t done = 0;
        while (done < response->size()) {
            // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE; on error, the
            // rest of this answer is dropped.
            const ssize_t sent =
                ::send(client_, response->data() + done, response->size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            done += static_cast<std::size_t>(sent);
        }
    }
}

} // namespace q7sim
