/*
 * Runs one boot of the target: a Session reads the configured file into memory and opens the
 * BOOTP, TFTP and magic sockets. It broadcasts the wake packet and then loops on 500 ms waits,
 * passing each readable socket to its handler. A BOOTP request gets the address reply, a read
 * request opens a data socket on a random port and sends block 1, and each matching ACK sends the
 * next block. The loop ends after the last block is acknowledged, on a stop request or when no ACK
 * arrives before the deadline. BootServer keeps the configuration and the port generator and
 * builds a fresh Session for each run.
 */
#include "net/BootServer.h"

#include "core/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>

namespace flc::net {

namespace {

// Prints the most significant byte first, as four decimal numbers joined by colons.
std::string octets(Ipv4 a) {
    return core::format("%i:%i:%i:%i", static_cast<int>(a >> 24),
                        static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                        static_cast<int>(a & 0xFF));
}

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};

/// One run: its sockets, the file and where the transfer stands.
class Session {
public:
    Session(UdpSockets& udp, const BootServer::Config& config, Ipv4 pc,
            const BootServer::Events& events, std::stop_token stop,
            const std::function<std::uint32_t()>& random)
        : udp_(udp), config_(config), pc_(pc), events_(events), stop_(std::move(stop)),
          random_(random) {}

    int serve();

private:
    void log(std::string line) {
        if (events_.log) {
            events_.log(std::move(line));
        }
    }
    void progress(int percent) {
        if (events_.progress) {
            events_.progress(percent);
        }
    }
    [[nodiscard]] int readFile();
    /// Creates a socket, sets its broadcast option and binds it to the PC address and `port`
    /// when given; null when any step fails.
    std::unique_ptr<UdpSocket> socket(bool broadcast, std::optional<std::uint16_t> port);
    std::unique_ptr<UdpSocket> dataSocket();
    /// After "Cannot allocate socket": which step failed and the system's reason.
    void logSocketFailure(std::uint16_t port);
    void sendMagic();
    void sendBlock();
    void bootpRequest();
    void tftpRequest();
    void acknowledgement();

    UdpSockets& udp_;
    const BootServer::Config& config_;
    const Ipv4 pc_;
    const BootServer::Events& events_;
    const std::stop_token stop_;
    const std::function<std::uint32_t()>& random_;

    // The whole file, read once by readFile and served block by block; emptied when serve ends.
    std::vector<std::uint8_t> file_;
    // The last step socket() tried and its error number, kept for logSocketFailure to report.
    std::string failedStep_;
    int failedError_ = 0;
    std::unique_ptr<UdpSocket> bootp_;
    std::unique_ptr<UdpSocket> tftp_;
    std::unique_ptr<UdpSocket> magic_;
    std::unique_ptr<UdpSocket> data_;
    Endpoint peer_;
    std::uint32_t block_ = 0;
    bool bootpReplied_ = false;
    int emptyWaits_ = 0;
    // When the run gives up with TransferTimeout; set before the loop and moved on only by an
    // accepted ACK.
    core::Millis deadline_ = 0;
    bool stopFlag_ = false;
    int result_ = BootServer::Done;
};

// Gets the size by seeking to the end, then reads the whole file in one fread. A failed size query
// or rewind is thrown so that it reaches the same FileError path as a failed allocation in resize.
// An empty file reads as zero bytes and is served as one empty DATA packet.
int Session::readFile() {
    const char* path = config_.file.c_str();
    log(core::format("Reading file to be downloaded - %s", path));
    File f{std::fopen(path, "rb")};
    if (f.f == nullptr) {
        log(core::format("File (%s) not found", path));
        return BootServer::FileError;
    }
    long size = -1;
    if (std::fseek(f.f, 0, SEEK_END) == 0) {
        size = std::ftell(f.f);
    }
    log("Allocating buffer for file");
    try {
        if (size < 0 || std::fseek(f.f, 0, SEEK_SET) != 0) {
            throw std::length_error("size");
        }
        file_.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        log("Cannot allocate memory for file");
        return BootServer::FileError;
    }
    log("Reading the file");
    if (std::fread(file_.data(), 1, file_.size(), f.f) != file_.size()) {
        log(core::format("File (%s) could not be read whole", path));
        return BootServer::FileError;
    }
    return BootServer::Done;
}

std::unique_ptr<UdpSocket> Session::socket(bool broadcast, std::optional<std::uint16_t> port) {
    CreateResult created = udp_.create();
    // Each step records its name before it runs, so after a null return failedStep_ names the step
    // that failed.
    failedStep_ = "create";
    failedError_ = created.error;
    if (created.socket == nullptr) {
        return nullptr;
    }
    failedStep_ = "broadcast";
    failedError_ = created.socket->setBroadcast(broadcast).error;
    if (failedError_ != 0) {
        return nullptr;
    }
    failedStep_ = "bind";
    // With no port the socket stays unbound; port 0 still binds to the PC address and leaves the
    // port number to the system.
    failedError_ = port ? created.socket->bind({pc_, *port}).error : 0;
    if (failedError_ != 0) {
        return nullptr;
    }
    return std::move(created.socket);
}

void Session::logSocketFailure(std::uint16_t port) {
    const std::string which =
        port != 0 ? "the socket for UDP port " + std::to_string(port) : std::string("the socket");
    std::string line = failedStep_ == "create"      ? "Creating " + which
                       : failedStep_ == "broadcast" ? "Allowing broadcasts on " + which
                                                    : "Binding " + which;
    line += " failed: " + std::string(std::strerror(failedError_)) + " (error " +
            std::to_string(failedError_) + ")";
    if (failedStep_ == "bind" && port != 0 && port < 1024 &&
        (failedError_ == EACCES || failedError_ == EPERM)) {
        line += "; ports below 1024 need root or the capability cap_net_bind_service "
                "(setcap cap_net_bind_service=+ep on the program)";
    }
    log(std::move(line));
}

// Ports are drawn from 32768 to 40959, that is 32768 plus the random value masked to 13 bits. When
// socket() fails, for example because the port is taken, another port is drawn.
std::unique_ptr<UdpSocket> Session::dataSocket() {
    // Bounded: a PC address that no card holds would otherwise be retried for ever.
    for (int i = 0; i < BootServer::kDataPortTries && !stop_.stop_requested(); ++i) {
        const auto port =
            static_cast<std::uint16_t>(BootServer::kDataPortFirst + (random_() & 0x1FFFU));
        if (auto s = socket(false, port)) {
            return s;
        }
    }
    return nullptr;
}

// Send errors are ignored; empty waits repeat the packet until a BOOTP reply has gone out.
void Session::sendMagic() {
    const auto packet = boot::magicPacket(config_.targetMac);
    (void)magic_->sendTo({kLimitedBroadcast, boot::kMagicPort}, packet);
}

void Session::sendBlock() {
    const auto packet = boot::dataPacket(file_, block_);
    (void)data_->sendTo(peer_, packet);
}

// A datagram that fails to arrive whole or is not this target's request is dropped without a
// reply, and the loop keeps waiting.
void Session::bootpRequest() {
    log("Reading BOOTP packet");
    const ReceiveResult r = bootp_->receive(boot::kReceiveSize);
    if (!r.ok()) {
        return;
    }
    log("Verifying BOOTP packet");
    if (!boot::isBootRequestFor(r.bytes, config_.targetMac)) {
        return;
    }
    log("Generating BOOTP response");
    const auto reply = boot::bootReply(r.bytes, config_.targetIp, pc_);
    log("Sending BOOTP response");
    // Set before the send, so the magic packet stops repeating even if this send fails. The reply
    // goes to the limited broadcast address at the port the request came from.
    bootpReplied_ = true;
    (void)bootp_->sendTo({kLimitedBroadcast, r.from.port}, reply);
}

void Session::tftpRequest() {
    log("Reading TFTP packet");
    const ReceiveResult r = tftp_->receive(boot::kReceiveSize);
    if (!r.ok()) {
        return;
    }
    log("Verifying TFTP RRQ request");
    if (boot::opcode(r.bytes) != boot::Rrq) {
        log("Generate ERROR packet since RRQ");
        log("Packet not received");
        (void)tftp_->sendTo(r.from, boot::rrqOnlyError());
        return;
    }
    // A repeated read request starts the transfer over from block 1, on a new data socket and
    // port.
    if (data_ != nullptr) {
        log("Restarting TFTP session");
        data_.reset();
    }
    log("Create TFTP data socket");
    data_ = dataSocket();
    if (data_ == nullptr) {
        log("Cannot allocate socket");
        return;
    }
    // The request's file name is never read: the configured file is sent whatever was asked for.
    peer_ = r.from;
    block_ = 1;
    log(core::format("Building TFTP packet (Block %d)", static_cast<int>(block_)));
    log(core::format("Sending TFTP data packet (Block %d)\n", static_cast<int>(block_)));
    sendBlock();
    emptyWaits_ = 0;
}

// For a 1000-byte file, the ACK of block 1 gives sent = 512 and progress 512 * 100 / 1000 = 51,
// and block 2 goes out. The ACK of block 2 gives 1024 > 1000, so progress is 100 and the loop ends
// with Done. With an empty file the first ACK already passes the size, so the division never sees
// zero.
void Session::acknowledgement() {
    log("Reading TFTP data packet");
    const ReceiveResult r = data_->receive(boot::kReceiveSize);
    if (!r.ok()) {
        return;
    }
    log("Verify TFTP packet is ACK");
    // Another sender on the data port is not part of this transfer.
    if (r.from != peer_ || !boot::isAckOf(r.bytes, block_)) {
        return;
    }
    const std::uint64_t sent = std::uint64_t{block_} * boot::kBlockSize;
    if (sent > file_.size()) {
        progress(100);
        stopFlag_ = true;
        return;
    }
    progress(static_cast<int>(sent * 100 / file_.size()));
    ++block_;
    deadline_ = udp_.now() + BootServer::kTransferTimeout;
    log(core::format("Building TFTP packet (Block %d)", static_cast<int>(block_)));
    log(core::format("... Sending TFTP data packet (Block %d)", static_cast<int>(block_)));
    sendBlock();
    emptyWaits_ = 0;
}

// Sets up in a fixed order: the file, then the BOOTP, TFTP and magic sockets. It returns the
// matching code at the first failure, and any sockets already made are released with the Session.
int Session::serve() {
    if (const int r = readFile(); r != BootServer::Done) {
        return r;
    }
    log("Setting up network connections");
    log("Creating socket for BOOTP server");
    bootp_ = socket(true, boot::kBootpPort);
    if (bootp_ == nullptr) {
        log("Cannot allocate socket");
        logSocketFailure(boot::kBootpPort);
        return BootServer::BootpSocketError;
    }
    log("Creating sockete for TFTP server");
    tftp_ = socket(false, boot::kTftpPort);
    if (tftp_ == nullptr) {
        log("Cannot allocate socket");
        logSocketFailure(boot::kTftpPort);
        return BootServer::TftpSocketError;
    }
    log("Creating sockete for MAGIG packet transmission");
    // Bound to the card (any port), so that its broadcasts leave by that card only.
    magic_ = socket(true, std::uint16_t{0});
    if (magic_ == nullptr) {
        log("Cannot allocate socket");
        logSocketFailure(0);
        return BootServer::MagicSocketError;
    }
    stopFlag_ = false;
    log("Sending \"Magic\" packet to initiate Ethernet Boot Loader");
    sendMagic();
    log("Starting BOOTP/TFTP Server");
    // Only acknowledgement moves this deadline. The BOOTP exchange, the read request and the first
    // ACK must therefore all come within 5000 ms from here.
    deadline_ = udp_.now() + BootServer::kTransferTimeout;

    while (!stopFlag_) {
        if (stop_.stop_requested()) {
            // The window closed: nobody waits for this run any more.
            result_ = BootServer::TransferTimeout;
            break;
        }
        // The flag ends the loop only after this pass has waited once more and handled what
        // arrived.
        if (udp_.now() > deadline_) {
            log("Transfer timeout");
            stopFlag_ = true;
            result_ = BootServer::TransferTimeout;
        }
        log("Waiting for packet");
        UdpSocket* const data = data_.get();
        std::vector<UdpSocket*> waited{bootp_.get(), tftp_.get()};
        if (data != nullptr) {
            waited.push_back(data);
        }
        const WaitResult w = udp_.wait(waited, BootServer::kWait);
        // Indexes follow the waited list: 0 BOOTP, 1 TFTP, 2 data. An index past the result counts
        // as not readable, which covers the pass with no data socket.
        const auto readable = [&w](std::size_t i) {
            return i < w.readable.size() && w.readable[i];
        };
        if (!readable(0) && !readable(1) && !readable(2)) {
            ++emptyWaits_;
            // The current block is resent on the second empty wait in a row, about every 1000 ms
            // with kWait at 500. Each send of a block resets the count.
            if (data_ != nullptr && emptyWaits_ > 1) {
                log(core::format("Rebuilding TFTP data packet (Block %d)",
                                 static_cast<int>(block_)));
                log(core::format("Resending TFTP data packet (Block %d)",
                                 static_cast<int>(block_)));
                sendBlock();
                emptyWaits_ = 0;
            }
            if (!bootpReplied_) {
                log("Resending \"Magic\" packet.");
                sendMagic();
            }
            continue;
        }
        if (readable(0)) {
            bootpRequest();
        }
        if (readable(1)) {
            tftpRequest();
        }
        // A read request in this pass may have replaced the data socket that was waited on.
        if (readable(2) && data_.get() == data) {
            acknowledgement();
        }
    }

    file_.clear();
    file_.shrink_to_fit();
    log("Closing network connections");
    data_.reset();
    tftp_.reset();
    bootp_.reset();
    magic_.reset();
    return result_;
}

} // namespace

// Seeds a Mersenne Twister once from the system's random device. The engine lives inside the
// lambda, so each call continues the same sequence. Assigning `random` replaces it, for example
// with a fixed sequence in tests.
BootServer::BootServer(UdpSockets& sockets) : sockets_(sockets) {
    random = [engine = std::mt19937(std::random_device{}())]() mutable {
        return static_cast<std::uint32_t>(engine());
    };
}

void BootServer::setTargetMacByte(std::size_t index, std::uint8_t value) {
    if (index < config_.targetMac.size()) {
        config_.targetMac[index] = value;
    }
}

// Logs the configuration and reports 0 percent. It then runs one Session on the calling thread and
// returns its code. The Session reads config_, events and random through references for the whole
// run.
int BootServer::run(Ipv4 pcAddress, std::string_view wrappedPath, const Events& events,
                    std::stop_token stop) {
    const auto log = [&events](std::string line) {
        if (events.log) {
            events.log(std::move(line));
        }
    };
    // The platform's sockets need no library start; the lines stay as the window has always
    // shown them.
    log("Starting WINSOCK");
    const boot::Mac& m = config_.targetMac;
    log(core::format("Remote MAC: %02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                     m[5]));
    log("This PC IP Address: " + octets(pcAddress));
    log("Target IP Address: " + octets(config_.targetIp));
    log(core::format("Filename to flash %.*s", static_cast<int>(wrappedPath.size()),
                     wrappedPath.data()));
    log("Starting BOOTP/TFTP Server ...");
    if (events.progress) {
        events.progress(0);
    }
    Session session(sockets_, config_, pcAddress, events, std::move(stop), random);
    const int result = session.serve();
    log("Closing WINSOCK");
    return result;
}

} // namespace flc::net
