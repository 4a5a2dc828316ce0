#pragma once

#include "net/BackgroundRunner.h"
#include "net/UdpSockets.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace flc::monitor {

/// A laser that answered a search: its serial number and the address it answered from.
struct FoundLaser {
    std::string serial;
    std::string address; ///< dotted IPv4
};

struct SearchResult {
    bool ok = false;  ///< false: the search could not run; `error` says why
    std::string card; ///< "lo (127.0.0.1)"
    std::string error;
    /// Valid replies ordered by address; a serial number answering twice is kept once.
    std::vector<FoundLaser> lasers;
};

/// The discovery search of the core (the Find window's broadcast) for the monitor's list.
/// A search blocks for at least the 500 ms reply wait, so it runs on a thread of its own; the
/// result waits in a mailbox and the descriptor `fd()` becomes readable, for the monitor's
/// poll() loop. The thread shares nothing else with the owner.
class LaserFinder {
public:
    LaserFinder(net::UdpSockets& udp, net::NetworkCardSource& cards);
    LaserFinder(const LaserFinder&) = delete;
    LaserFinder& operator=(const LaserFinder&) = delete;
    /// Stops a running search and waits for it.
    ~LaserFinder();

    /// Whether the card (a name or a dotted address) exists now; `why` lists the cards if not.
    [[nodiscard]] bool checkCard(const std::string& card, std::string& why);
    /// Starts a search on the card unless one is running; false when one is.
    bool search(const std::string& card);
    [[nodiscard]] bool busy() const { return busy_; }
    /// Readable while a finished search's result waits.
    [[nodiscard]] int fd() const { return eventFd_; }
    /// The finished search's result, once.
    [[nodiscard]] std::optional<SearchResult> take();

private:
    net::UdpSockets& udp_;
    net::NetworkCardSource& cards_;
    int eventFd_ = -1;
    bool busy_ = false;
    std::mutex mutex_;
    std::optional<SearchResult> result_;
    net::ThreadRunner runner_; // last: joined before the mailbox goes
};

} // namespace flc::monitor
