/*
 * Runs one discovery exchange on the calling thread. It creates a UDP socket, binds it to the
 * chosen card, enables broadcast and sends the request once, then collects replies until a wait
 * times out, the wait fails or a stop is requested. Each step goes through the log callback. A
 * setup failure or a failed receive returns at once with listIt still false, so the caller keeps
 * its current list; the other endings return what was gathered with listIt true.
 */
#include "net/DiscoveryExchange.h"

#include "core/Text.h"

namespace flc::net::discovery {

ExchangeResult runExchange(UdpSockets& udp, Ipv4 card, const Request& request, std::stop_token stop,
                           const std::function<void(std::string)>& log) {
    ExchangeResult result;
    log("Start Set up to broadcast");
    log("Create socket");
    CreateResult created = udp.create();
    if (!created.socket) {
        // When the socket layer gives no error code, -1 is logged so the line still carries a
        // number.
        log(core::format("Socket creation err: %d", created.error != 0 ? created.error : -1));
        log("Process aborted");
        return result;
    }
    UdpSocket& socket = *created.socket;
    log("Binding Socket");
    if (const SocketResult r = socket.bind({card, kLocalPort}); !r.ok()) {
        log(core::format("Bind failed with error: %d", r.error));
        return result;
    }
    log("Set socket broadcast options");
    if (const SocketResult r = socket.setBroadcast(true); !r.ok()) {
        log(core::format("Socket broadcast setting error: %d", r.error));
        log("Process aborted");
        return result;
    }
    // Each wait below is bounded by its own 500 ms; the socket needs no receive time-out.
    log("Set socket time out options");
    log("Broadcast datagram");
    const SendResult sent = socket.sendTo({kLimitedBroadcast, kLaserPort}, request);
    if (!sent.ok()) {
        log(core::format("Socket send error: %d", sent.error));
        log("Process aborted");
        return result;
    }
    log(core::format("Sent %i bytes", static_cast<int>(sent.sent)));

    log("Receiving datagrams");
    UdpSocket* const sockets[] = {&socket};
    // The stop token is only looked at between waits, so a stop is noticed once the current wait
    // returns.
    while (!stop.stop_requested()) {
        const WaitResult waited = udp.wait(sockets, kReplyWait);
        if (waited.error != 0) {
            // A wait error breaks rather than returns, so the replies gathered so far are still
            // listed.
            log(core::format("Server error - code %ld", static_cast<long>(waited.error)));
            break;
        }
        if (waited.timedOut()) {
            log("Timeout");
            break;
        }
        ReceiveResult got = socket.receive(kReceiveBuffer);
        if (!got.ok()) {
            log(core::format("Server error connection closed - code %ld",
                             static_cast<long>(got.error)));
            log("Process aborted");
            return result;
        }
        // An empty datagram is skipped without ending the collection; the next wait starts a fresh
        // 500 ms.
        if (got.bytes.empty()) {
            log("No bytes received");
            continue;
        }
        log(core::format("Server: Sending IP used: %s", dottedAddress(got.from.address).c_str()));
        log(core::format("Server: Sending port used: %d", static_cast<int>(got.from.port)));
        log(core::format("Server: Total Bytes received: %d", static_cast<int>(got.bytes.size())));
        // Replies past kMaxFound are still received and logged but not kept, so the socket keeps
        // being drained until 500 ms pass in silence.
        if (result.found.size() < kMaxFound) {
            result.found.push_back(parseReply(got.bytes, got.from.address));
        }
    }
    log("Finished receiving. Closing socket");
    // Reached after a timeout, a wait error or a stop request.
    result.listIt = true;
    return result;
}

} // namespace flc::net::discovery
