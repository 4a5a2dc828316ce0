/*
 * Owns the six UDP sockets of the simulated laser, indexed by the Socket enum, and routes their
 * datagrams to the discovery responder and the boot loader. start() opens the discovery sockets
 * once. tick() opens the four boot sockets when the boot loader turns active and closes them when
 * it stops. Callers poll on the entries from appendPollFds() and pass them to service(), which
 * reads each ready socket and dispatches its datagram. Both service() and tick() end with flush(),
 * which sends what the boot loader queued and forwards its log lines.
 */
#include "UdpServices.h"

namespace q7sim {

namespace {

// Zero means any local address, matching UdpPort::Options.
constexpr std::uint32_t kAny = 0;

} // namespace

UdpServices::UdpServices(DiscoveryResponder& responder, BootLoader& boot, Options options, Log log)
    : responder_(responder), boot_(boot), options_(options), log_(std::move(log)) {}

std::string UdpServices::start() {
    if (!options_.discovery) {
        return {};
    }
    // Every simulator on the host shares the port, so each one hears a broadcast.
    std::string error =
        sockets_[DiscoveryAny].open({kAny, options_.discoveryPort, true, true, false});
    if (error.empty() && options_.address != kAny) {
        // Replies leave from the laser's own address; unicast requests to it arrive here.
        error = sockets_[DiscoveryOwn].open(
            {options_.address, sockets_[DiscoveryAny].localPort(), true, true, false});
    }
    if (!error.empty()) {
        // A failure on either socket leaves neither one open.
        close();
    }
    return error;
}

void UdpServices::close() {
    for (UdpPort& s : sockets_) {
        s.close();
    }
}

std::uint16_t UdpServices::discoveryPort() const {
    return sockets_[DiscoveryAny].localPort();
}

void UdpServices::appendPollFds(std::vector<pollfd>& fds) const {
    for (const UdpPort& s : sockets_) {
        // A closed socket contributes fd -1, which poll skips, so entry i always stays paired with
        // sockets_[i].
        fds.push_back({s.fd(), POLLIN, 0});
    }
}

void UdpServices::service(std::span<const pollfd> fds, std::int64_t nowMs) {
    // fds[i] is taken as the entry for sockets_[i], so the span must start with this object's
    // entries in appendPollFds() order.
    for (std::size_t i = 0; i < fds.size() && i < SocketCount; ++i) {
        if ((fds[i].revents & POLLIN) == 0 || !sockets_[i].isOpen()) {
            continue;
        }
        UdpPort& port = sockets_[i];
        if (i == DiscoveryAny || i == DiscoveryOwn) {
            readDiscovery(port);
            continue;
        }
        const UdpPort::Received r = port.receive(buffer_);
        if (!r.ok) {
            continue;
        }
        // size is the datagram's full length. Anything over the 1500-byte buffer was cut, so it is
        // dropped.
        if (r.size > buffer_.size()) {
            continue; // nothing of the boot exchange is that long
        }
        const std::span<const std::uint8_t> datagram(buffer_.data(), r.size);
        if (i == Magic) {
            boot_.magic(datagram, nowMs);
        } else if (i == BootpIn || i == BootpOut) {
            boot_.bootp(datagram, nowMs);
        } else {
            boot_.tftp(datagram, r.from, nowMs);
        }
    }
    flush();
}

void UdpServices::readDiscovery(UdpPort& port) {
    // The datagram is read even when it is ignored below, which removes it from the socket queue
    // so poll stops reporting the socket as ready.
    const UdpPort::Received r = port.receive(buffer_);
    if (!r.ok) {
        return;
    }
    if (boot_.interfaceDown()) {
        responder_.ignore(); // the boot loader does not answer discovery
        return;
    }
    if (r.size > buffer_.size()) {
        responder_.ignore(); // cut by the buffer: far longer than a request anyway
        return;
    }
    const DiscoveryOutcome out = responder_.handle({buffer_.data(), r.size});
    if (!out.note.empty()) {
        log_(out.note);
    }
    if (!out.reply.empty()) {
        // The socket bound to the laser's own address is preferred so replies carry that source
        // address. Without it, the reply leaves from the socket the request came in on.
        UdpPort& from = sockets_[DiscoveryOwn].isOpen() ? sockets_[DiscoveryOwn] : port;
        from.sendTo(r.from, out.reply);
    }
}

void UdpServices::tick(std::int64_t nowMs) {
    boot_.tick(nowMs);
    // The Magic socket's state stands for all four boot sockets, because they are opened and
    // closed together.
    if (boot_.active() && !sockets_[Magic].isOpen()) {
        openBootSockets();
    } else if (!boot_.active() && sockets_[Magic].isOpen()) {
        closeBootSockets();
    }
    flush();
}

void UdpServices::openBootSockets() {
    if (options_.address == kAny) {
        boot_.abort("the boot loader needs the laser's own address to broadcast from");
        return;
    }
    // Opens in the order Magic, BootpIn, BootpOut, Tftp and stops at the first error. These
    // sockets ask for reuseAddress and broadcast, not reusePort.
    std::string error = sockets_[Magic].open({kAny, BootLoader::kMagicPort, true, false, true});
    if (error.empty()) {
        error = sockets_[BootpIn].open({kAny, BootLoader::kBootpClientPort, true, false, true});
    }
    if (error.empty()) {
        // Broadcasts from the laser's address stay on its interface (lo for 127.0.0.x).
        error = sockets_[BootpOut].open(
            {options_.address, BootLoader::kBootpClientPort, true, false, true});
    }
    if (error.empty()) {
        // Port 0 lets the system pick a free port for the TFTP socket.
        error = sockets_[Tftp].open({options_.address, 0, false, false, false});
    }
    if (!error.empty()) {
        // Closing all four also undoes the ones that opened before the failure.
        closeBootSockets();
        boot_.abort(error);
    }
}

void UdpServices::closeBootSockets() {
    for (const Socket s : {Magic, BootpIn, BootpOut, Tftp}) {
        sockets_[s].close();
    }
}

void UdpServices::flush() {
    for (const BootDatagram& d : boot_.takeOutgoing()) {
        // Every datagram not marked Bootp goes out on the Tftp socket.
        UdpPort& port = d.via == BootSocket::Bootp ? sockets_[BootpOut] : sockets_[Tftp];
        if (!port.sendTo(d.to, d.bytes)) {
            log_("boot: send failed");
        }
    }
    for (const std::string& line : boot_.takeLog()) {
        log_(line);
    }
}

} // namespace q7sim
